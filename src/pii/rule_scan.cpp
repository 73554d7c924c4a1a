// pii_rule_scan: the rules in their fixed order over one text. Each pattern is compiled once, on
// first use, and shared by every thread; matching keeps its scratch per call.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "pii/rules.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {

using regex::Dollar;
using regex::Pattern;

// "$" anchors at the end of the whole text in every rule, never before a final line feed.
const Pattern kResident(R"((\d{6})\s?[-–—~]?\s?([1-8]\d{6}))", Dollar::kTextEnd);
const Pattern kCardNumber(R"(\d{4}[-\s]?\d{4}[-\s]?\d{4}[-\s]?\d{3,4})", Dollar::kTextEnd);
const Pattern kMobile(R"((?:\+82[-.\s]?|0)(1[016789])([-.)\s]?)(\d{3,4})([-.\s]?)(\d{4}))", Dollar::kTextEnd);
const Pattern kLandline(R"((0(?:2|[3-6][1-5]|70|50\d))([-.)\s]?)(\d{3,4})([-.\s]?)(\d{4}))", Dollar::kTextEnd);
const Pattern kEmailAddress(R"([A-Za-z0-9._%+-]+\s?[@＠]\s?[A-Za-z0-9.-]+\.[A-Za-z]{2,})", Dollar::kTextEnd);
const Pattern kLicenseNumber(R"(\d{2}-\d{2}-\d{6}-\d{2})", Dollar::kTextEnd);
const Pattern kPassportContext(R"((?i)여권|passport)", Dollar::kTextEnd);
const Pattern kPassportNumber(R"(\b[MSRODG][0-9]{8}\b|\b[MSRODG][0-9]{3}[A-Z][0-9]{4}\b)", Dollar::kTextEnd);
const Pattern kAccountContext(
    R"(계좌|입금|예금주|은행|농협|국민|신한|우리|하나|기업|카카오뱅크|토스뱅크|새마을|우체국|수협|저축)",
    Dollar::kTextEnd);
const Pattern kAccountNumber(R"(\d{2,6}-\d{2,6}-\d{2,8}(?:-\d{1,3})?|\d{10,14})", Dollar::kTextEnd);
const Pattern kBusinessNumber(R"(^\d{3}-\d{2}-\d{5}$)", Dollar::kTextEnd);
// A calendar date written year-month-day; the account pattern takes it for a 4-2-2 number.
const Pattern kIsoDate(R"(^(?:19|20)\d{2}-(?:0[1-9]|1[0-2])-(?:0[1-9]|[12]\d|3[01])$)", Dollar::kTextEnd);
const Pattern kNameAfterLabel(
    R"((성\s*명|성\s*함|이\s*름|신청인|보호자|대표자|환자\s*명|수신인|수령인|받는\s*분|예금주|성명\(한글\)|담\s*당\s*자|담당\s*(?:과장|팀장|국장|실장|계장)|작\s*성\s*자|기\s*안\s*자|검\s*토\s*자|결\s*재\s*자)\s*[:：|]?\s*\|?\s*([가-힣]{2,4})(?:[^가-힣]|$))",
    Dollar::kTextEnd);
const Pattern kNameWithAge(R"((?:^|[^가-힣])([가-힣]{2,4})\s?\(\s?\d{1,3}\s?세)", Dollar::kTextEnd);
const Pattern kNameAfterTitle(
    R"((?:대표이사|대표자|이사장|원장|센터장|위원장|회장|교장|조합장)\s+([가-힣]{2,4})(?:[^가-힣]|$))",
    Dollar::kTextEnd);
const Pattern kNameList(R"((?:참석자?|참가자|대상자\s*명단|위원|명단|수상자|합격자)\s*[:：]\s*(.+)$)",
                        Dollar::kTextEnd);
// Attendants without a colon ("참석자 이상훈, 박서연"): only full names are taken there.
const Pattern kNameListBare(
    R"((?<![가-힣])(?:참석자?|참가자)\s+([가-힣]{2,4}(?:\s*[,/\x{00B7}\x{3001}\x{FF0C}]\s*[가-힣]{2,4})*)(?![가-힣]))",
    Dollar::kTextEnd);
const Pattern kNameListItem(R"([가-힣]{2,4})", Dollar::kTextEnd);
const Pattern kNameSpaced(
    R"((?:성\s*명|이\s*름)\s*[:：]?\s*([가-힣]\s[가-힣](?:\s[가-힣]){0,2})(?:\s*$|\s*[^가-힣\s]))",
    Dollar::kTextEnd);
const Pattern kNameAfterRole(
    R"((?:민원인|청구인|신청자|피해자|보호자|제출자)\s+([가-힣]{2,4})(?:\s?(?:씨|님|귀하)|\(\d|,|은\s|는\s|이\s|가\s|의\s|에게|께|\s|$))",
    Dollar::kTextEnd);
const Pattern kNameHonorific(
    R"((?:^|[^가-힣])([가-힣]{2,4})(?:\s?(?:씨|님|귀하)|\s(?:주무관|사무관|선생님))(?:[^가-힣]|께|에게|의|은|는|이|가|을|를|과|와|도|$))",
    Dollar::kTextEnd);
// The title words as one group of alternatives, the longest first so that "대표이사" is not read
// as "대표".
std::string title_group() {
  std::vector<std::string_view> words(NAME_TITLE_WORDS.begin(), NAME_TITLE_WORDS.end());
  std::stable_sort(words.begin(), words.end(),
                   [](std::string_view x, std::string_view y) { return x.size() > y.size(); });
  std::string group = "(?:";
  for (std::string_view w : words) {
    if (group.size() > 3) group += '|';
    group += w;
  }
  return group + ")";
}
// A title word or honorific role after a name, glued to it or after a blank ("홍길동과장",
// "이영희 대리님께", "한지우 고객님께").
const Pattern kNameWithJobTitle(
    R"((?<![가-힣])([가-힣]{2,4})\s?)" + title_group() +
        R"((?:님|씨)?(?=[^가-힣]|께|에게|의|은|는|이|가|을|를|과|와|도|$))",
    Dollar::kTextEnd);
// A name right after "작성자:", "담당:"…, with or without a blank, a title or an honorific glued on.
const Pattern kNameAfterColonLabel(
    R"((?:성\s*명|이\s*름|담\s*당\s*자|작\s*성\s*자|담\s*당)\s*[:：]\s*([가-힣]{2,4}?))" + title_group() +
        R"(?(?:님|씨)?(?=[^가-힣]|$))",
    Dollar::kTextEnd);
// A name after a title word or "담당", followed by a blank or a colon ("임차인 김영수", "피보험자:
// 류현진", "담당 백승우,", "담당 책임 홍길동"); particles glued to the name are cut off later.
const Pattern kNameAfterTitleWord(
    R"((?:(?:담\s*당\s*)?)" + title_group() + R"(|담\s*당)(?:\s*[:：]\s*|\s+)([가-힣]{2,6})(?![가-힣]))",
    Dollar::kTextEnd);
// The label as a word: "주소는", "주소록" are no labels, nor "주 소" across two words ("매주 소방");
// compounds such as "자택주소" are. Group 2 is the colon, when there is one.
const Pattern kAddressLabelWord(
    R"(((?<![가-힣])주\s+소|주소지|거주지|소재지|주소)(?![가-힣])\s*([:：])?\s*(\S.*)$)", Dollar::kTextEnd);
const Pattern kParcelAddress(
    R"((?:[가-힣]+(?:특별시|광역시|특별자치시|특별자치도|도|시|군|구|읍|면)\s+)+[가-힣0-9]+(?:리|동|가)\s?\d{1,4}(?:-\d{1,4})?(?:\s?번지)?)",
    Dollar::kTextEnd);
// No building has a number of six digits or more: "…로 20220212" is a date after the road.
const Pattern kRoadName(R"([가-힣0-9]+(?:로|길)\s?\d{1,5}(?!\d)(?:-\d+)?)", Dollar::kTextEnd);
// A date written with dots, slashes or hyphens ("22.02.12", "2022-02-12"), or a number with a
// date or time word after it ("3월", "10시"): never the number of a road or a parcel.
const Pattern kDateAfterNumber(R"(^(?:[./-]\d|\s?(?:년|월|일|시|분)))", Dollar::kTextEnd);
// A date with separators, or eight digits that read as one ("20220212").
const Pattern kDate(
    R"((?<!\d)(?:\d{2,4}[./-]\d{1,2}[./-]\d{1,2}|(?:19|20)\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01]))(?!\d))",
    Dollar::kTextEnd);
const Pattern kRegionWordsAtEnd(
    R"((?:[가-힣]+(?:특별시|광역시|특별자치시|특별자치도|도|시|군|구|읍|면)\s+)+$)", Dollar::kTextEnd);
const Pattern kUnitSuffix(R"(^(?:,?\s*\d+(?:동|호|층)|\s*\([^)\n]{1,20}\))*)", Dollar::kTextEnd);
// What starts a line that carries on an address: a road and building number ("수영로 309",
// "중앙로 1275번길 38-10"), a parcel ("인계동 123-4"), a unit ("101동", "5층") or a note ("(궁동)").
const Pattern kAddressGoesOn(
    R"(^\s*(?:[가-힣0-9]+(?:로|길)\s?\d{1,5}(?!\d)(?:-\d+)?(?:\s?번길\s?\d{1,5}(?:-\d+)?)?|)"
    R"([가-힣][가-힣0-9]*(?:동|리|가)\s?\d{1,4}(?:-\d{1,4})?(?:\s?번지)?|\d{1,5}(?:동|호|층)|\([^)\n]{1,20}\)))",
    Dollar::kTextEnd);
// School subjects and roles that stand before "선생님" as a name would ("국어 선생님").
constexpr std::array kSubjects = std::to_array<std::string_view>({
    "국어", "영어", "수학", "과학", "사회", "음악", "미술", "체육", "도덕", "기술", "가정", "한문", "역사",
    "지리", "물리", "화학", "생물", "국사", "정보", "진로", "보건", "영양", "상담", "담임", "특수", "외국어",
});

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Byte offsets to character offsets by counting from the last answer (offsets lie on characters).
class CharCounter {
 public:
  explicit CharCounter(std::string_view s) : s_(s) {}
  std::size_t at(std::size_t byte) {
    if (byte < byte_) {
      chars_ -= text::code_point_count(s_.substr(byte, byte_ - byte));
    } else {
      chars_ += text::code_point_count(s_.substr(byte_, byte - byte_));
    }
    byte_ = byte;
    return chars_;
  }

 private:
  std::string_view s_;
  std::size_t byte_ = 0;
  std::size_t chars_ = 0;
};

// One scan of one text: the spans so far and the offset counter.
class Scan {
 public:
  Scan(std::string_view text, const MaskOptions& options) : text_(text), options_(options), chars_(text) {}

  bool enabled(std::string_view kind) const { return kind_enabled(options_, kind); }
  const MaskOptions& options() const { return options_; }
  std::string_view text() const { return text_; }

  // No ASCII digit right before or right after the bytes [start, end).
  bool digit_boundary(std::size_t start, std::size_t end) const {
    if (start > 0 && is_ascii_digit(text_[start - 1])) return false;
    return !(end < text_.size() && is_ascii_digit(text_[end]));
  }

  std::size_t chars(std::size_t byte) { return chars_.at(byte); }

  bool overlaps(std::size_t s, std::size_t e) const {
    return std::any_of(spans_.begin(), spans_.end(),
                       [&](const PiiSpan& p) { return s < p.end && p.start < e; });
  }

  // The byte range [s, e) as a span, in characters; `check_overlap` refuses one that overlaps.
  bool add(std::string_view kind, std::size_t s, std::size_t e, bool check_overlap) {
    const std::size_t a = chars(s);
    const std::size_t b = chars(e);
    if (check_overlap && overlaps(a, b)) return false;
    spans_.push_back({std::string(kind), a, b});
    return true;
  }
  // The range of a group of a match on this text.
  bool add_view(std::string_view kind, std::string_view part, bool check_overlap) {
    const auto s = static_cast<std::size_t>(part.data() - text_.data());
    return add(kind, s, s + part.size(), check_overlap);
  }

  std::vector<PiiSpan> take() && {
    std::stable_sort(spans_.begin(), spans_.end(),
                     [](const PiiSpan& x, const PiiSpan& y) { return x.start < y.start; });
    return std::move(spans_);
  }

 private:
  std::string_view text_;
  const MaskOptions& options_;
  CharCounter chars_;
  std::vector<PiiSpan> spans_;
};

std::size_t offset_in(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

int two_digits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

void scan_rrn(Scan& scan) {
  for (const auto& m : kResident.find_all(scan.text())) {
    if (!scan.digit_boundary(m.start(), m.end())) continue;
    const std::string_view front = *m.group(1);
    if (front.size() != 6 || !std::all_of(front.begin(), front.end(), is_ascii_digit)) continue;
    const int month = two_digits(front, 2);
    const int day = two_digits(front, 4);
    if (month < 1 || month > 12 || day < 1 || day > 31) continue;
    if (scan.options().rrn_full) {
      scan.add(kRrn, m.start(), m.end(), false);
    } else {
      scan.add_view(kRrn, *m.group(2), false);
    }
  }
}

void scan_card(Scan& scan) {
  constexpr std::size_t kKeptDigits = 4;
  for (const auto& m : kCardNumber.find_all(scan.text())) {
    if (!scan.digit_boundary(m.start(), m.end())) continue;
    std::vector<std::size_t> at;  // byte offsets of the ASCII digits
    std::string digits;
    for (std::size_t i = m.start(); i < m.end(); ++i) {
      if (is_ascii_digit(scan.text()[i])) {
        at.push_back(i);
        digits.push_back(scan.text()[i]);
      }
    }
    if ((digits.size() != 15 && digits.size() != 16) || !text::luhn_ok(digits)) continue;
    if (scan.overlaps(scan.chars(m.start()), scan.chars(m.end()))) continue;
    if (scan.options().card_full) {
      scan.add(kCard, m.start(), m.end(), false);
    } else {
      scan.add(kCard, at[kKeptDigits], at[at.size() - kKeptDigits - 1] + 1, false);
    }
  }
}

void scan_phone(Scan& scan) {
  for (const Pattern* p : {&kMobile, &kLandline}) {
    for (const auto& m : p->find_all(scan.text())) {
      if (!scan.digit_boundary(m.start(), m.end())) continue;
      if (scan.overlaps(scan.chars(m.start()), scan.chars(m.end()))) continue;
      if (scan.options().phone_full) {
        scan.add(kPhone, m.start(), m.end(), false);
      } else {
        scan.add_view(kPhone, *m.group(3), false);
      }
    }
  }
}

void scan_email(Scan& scan) {
  for (const auto& m : kEmailAddress.find_all(scan.text())) scan.add(kEmail, m.start(), m.end(), false);
}

void scan_license(Scan& scan) {
  for (const auto& m : kLicenseNumber.find_all(scan.text())) {
    if (scan.digit_boundary(m.start(), m.end())) scan.add(kLicense, m.start(), m.end(), true);
  }
}

void scan_passport(Scan& scan) {
  if (!kPassportContext.contains(scan.text())) return;
  for (const auto& m : kPassportNumber.find_all(scan.text())) scan.add(kPassport, m.start(), m.end(), false);
}

void scan_account(Scan& scan) {
  if (!kAccountContext.contains(scan.text())) return;
  for (const auto& m : kAccountNumber.find_all(scan.text())) {
    if (!scan.digit_boundary(m.start(), m.end())) continue;
    if (kBusinessNumber.contains(m.text())) continue;  // 3-2-5 is a business number
    if (kIsoDate.contains(m.text())) continue;
    scan.add(kAccount, m.start(), m.end(), true);
  }
}

bool follows_list_separator(std::string_view list, std::size_t at) {
  if (at == 0) return true;
  for (std::string_view sep : {" ", ",", "/", "\u00B7", "\u3001", "\uFF0C"}) {
    if (list.substr(0, at).ends_with(sep)) return true;
  }
  return false;
}

// The word without a particle or honorific glued on ("이정민은", "김영수에게", "강동원과").
std::string_view without_particle(std::string_view word) {
  static constexpr std::array<std::string_view, 17> kEnds = {"에게", "께서", "한테", "은", "는", "이", "가", "을", "를",
                                                             "의", "에", "도", "와", "과", "께", "씨", "님"};
  for (std::string_view end : kEnds) {
    if (word.ends_with(end) && text::code_point_count(word) > text::code_point_count(end) + 2) {
      return word.substr(0, word.size() - end.size());
    }
  }
  return word;
}

bool is_hangul_at(std::string_view s, std::size_t byte);

// Nothing of a sentence follows a name that ends at byte `pos`: the end of the text, a sign or a
// number, or a title or honorific ("이하은 과장", "이동건 님"), so the word is not the subject of
// a sentence ("담당자 명단은 첨부").
bool ends_entry(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos == text.size() || !is_hangul_at(text, pos)) return true;
  const std::string_view rest = text.substr(pos);
  for (std::string_view honorific : {"씨", "님", "귀하"}) {
    if (rest.starts_with(honorific)) return true;
  }
  return std::any_of(NAME_TITLE_WORDS.begin(), NAME_TITLE_WORDS.end(),
                     [&](std::string_view title) { return rest.starts_with(title); });
}

// Not stopped by the word list: no office word, or a name that spells one with a label or title
// before it and nothing of a sentence after it ("대표자 이하은").
bool name_beside_label(std::string_view text, std::string_view name) {
  return !is_ordinary_word(name) || (office_word_name(name) && ends_entry(text, offset_in(text, name) + name.size()));
}

// A title word ("이사님", "반장님") or a subject ("국어 선생님") before an honorific is no name.
bool honorific_name(std::string_view name) {
  return !is_title_word(name) && std::find(kSubjects.begin(), kSubjects.end(), name) == kSubjects.end();
}

void scan_name(Scan& scan) {
  const std::string_view text = scan.text();
  // A label word after a label ("신청인 성명: 김민수") is no name: look again from that word.
  for (auto m = kNameAfterLabel.find(text); m; ) {
    const std::string_view name = *m->group(2);
    // Without a colon or a bar the label may be a word of the sentence ("보호자 동의서가", "담당자
    // 교육은"): then only a word that starts like a name and is no ordinary word is taken.
    const std::size_t label_end = offset_in(text, *m->group(1)) + m->group(1)->size();
    const std::string_view between = text.substr(label_end, offset_in(text, name) - label_end);
    const bool marked = between.find_first_of(":|") != std::string_view::npos || between.find("\uFF1A") != std::string_view::npos;
    if (is_label_word(name) || (!marked && (!surname_check(name) || !name_beside_label(text, name)))) {
      m = kNameAfterLabel.find(text, offset_in(text, name));
      continue;
    }
    scan.add_view(kName, name, true);
    m = kNameAfterLabel.find(text, m->end());
  }
  // After a title or role word the next word may be an ordinary one ("회장 인사말", "민원인 안내").
  for (const Pattern* p : {&kNameWithAge, &kNameAfterTitle}) {
    for (const auto& m : p->find_all(text)) {
      if (surname_check(*m.group(1)) && (p == &kNameWithAge || name_beside_label(text, *m.group(1)))) {
        scan.add_view(kName, *m.group(1), true);
      }
    }
  }
  if (const auto list = kNameList.find(text)) {
    const std::string_view items = *list->group(1);
    for (const auto& m : kNameListItem.find_all(items)) {
      if (follows_list_separator(items, m.start()) && surname_check(m.text())) {
        scan.add_view(kName, m.text(), true);
      }
    }
  } else if (const auto bare = kNameListBare.find(text)) {
    for (const auto& m : kNameListItem.find_all(*bare->group(1))) {
      if (titled_name_check(m.text(), ends_entry(text, offset_in(text, m.text()) + m.text().size()))) {
        scan.add_view(kName, m.text(), true);
      }
    }
  }
  if (const auto spaced = kNameSpaced.find(text)) scan.add_view(kName, *spaced->group(1), true);
  for (const Pattern* p : {&kNameAfterRole, &kNameHonorific}) {
    for (const auto& m : p->find_all(text)) {
      const std::string_view name = *m.group(1);
      if (surname_check(name) && (p == &kNameHonorific ? honorific_name(name) : name_beside_label(text, name))) {
        scan.add_view(kName, *m.group(1), true);
      }
    }
  }
  // Before a job title ordinary words stand as often as names ("신입 사원", "사무실 이사"), so
  // only a full name passes.
  for (const Pattern* p : {&kNameAfterColonLabel, &kNameWithJobTitle}) {
    for (const auto& m : p->find_all(text)) {
      if (titled_name_check(*m.group(1), true)) scan.add_view(kName, *m.group(1), true);
    }
  }
  // After a title word the next may be another title ("수석 연구원 최서윤"): look again from it.
  for (auto m = kNameAfterTitleWord.find(text); m;) {
    const std::string_view word = *m->group(1);
    const std::string_view name = without_particle(word);
    if (titled_name_check(name, ends_entry(text, offset_in(text, word) + word.size()))) {
      scan.add_view(kName, name, true);
      m = kNameAfterTitleWord.find(text, m->end());
    } else {
      m = kNameAfterTitleWord.find(text, offset_in(text, word));
    }
  }
}

bool is_hangul_at(std::string_view s, std::size_t byte) {
  std::size_t pos = byte;
  const auto cp = text::next_code_point(s, pos);
  return cp && text::is_hangul_syllable(*cp);
}

// The words of Hangul syllables of `s` that stand before a white space or the end, with their
// byte offsets: the words a region word may be.
std::vector<std::pair<std::size_t, std::string_view>> hangul_words(std::string_view s) {
  std::vector<std::pair<std::size_t, std::string_view>> words;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (!is_hangul_at(s, pos)) {
      text::next_code_point(s, pos);
      continue;
    }
    const std::size_t start = pos;
    while (pos < s.size() && is_hangul_at(s, pos)) text::next_code_point(s, pos);
    std::size_t after = pos;
    const auto next = text::next_code_point(s, after);
    if (!next || text::is_white_space(*next)) words.emplace_back(start, s.substr(start, pos - start));
  }
  return words;
}

// The byte offset of the first real region word of `s`; with `towns` also of a town or township
// ("양서면", too many to list).
std::optional<std::size_t> first_region_word(std::string_view s, bool towns = false) {
  for (const auto& [at, word] : hangul_words(s)) {
    if (is_region_word(word)) return at;
    if (towns && text::code_point_count(word) >= 3 && (word.ends_with("읍") || word.ends_with("면"))) return at;
  }
  return std::nullopt;
}

bool has_digit(std::string_view s) { return s.find_first_of("0123456789") != std::string_view::npos; }

// The span of a labelled address: after a colon, or without one when what follows reads as a
// place (a real region word with a number after it, or a number first), so that "이메일 주소
// 형식이… 다시 입력해" is left alone.
std::optional<std::size_t> labelled_address(std::string_view text) {
  for (auto m = kAddressLabelWord.find(text); m;
       m = kAddressLabelWord.find(text, offset_in(text, *m->group(1)) + m->group(1)->size())) {
    const std::string_view value = *m->group(3);
    const auto region = first_region_word(value);
    if (m->group(2) || (region && has_digit(value.substr(*region))) || is_ascii_digit(value.front())) {
      return offset_in(text, value);
    }
  }
  return std::nullopt;
}

// Where a labelled address that would run to `end` stops: before a date ("… 1, 22.02.12 입고"),
// without the blanks and commas before it.
std::size_t address_end(std::string_view text, std::size_t start, std::size_t end) {
  const auto date = kDate.find(text.substr(0, end), start);
  if (!date) return end;
  std::size_t cut = date->start();
  while (cut > start && (text[cut - 1] == ' ' || text[cut - 1] == ',' || text[cut - 1] == '\t')) --cut;
  return cut > start ? cut : end;
}

// A number that a date continues is no building or parcel number.
bool date_follows(std::string_view text, std::size_t number_end) {
  return kDateAfterNumber.contains(text.substr(number_end));
}

// Every address of the text: a labelled one runs to the end of the text; parcel-number and road
// addresses are taken wherever they do not overlap one already taken.
void scan_address(Scan& scan) {
  const std::string_view text = scan.text();
  std::vector<std::pair<std::size_t, std::size_t>> taken;  // byte ranges
  const auto add = [&](std::size_t s, std::size_t e) {
    for (const auto& [ts, te] : taken) {
      if (s < te && ts < e) return;
    }
    taken.emplace_back(s, e);
    scan.add(kAddress, s, e, false);
  };
  if (const auto value = labelled_address(text)) add(*value, address_end(text, *value, text.size()));
  // The region words before the place must hold a real unit; the address starts at the first one.
  for (const auto& m : kParcelAddress.find_all(text)) {
    if (date_follows(text, m.end())) continue;
    if (const auto region = first_region_word(m.text(), true)) add(m.start() + *region, m.end());
  }
  // Where the real region words of the text start, found once for every road name.
  std::vector<std::size_t> regions;
  for (const auto& [at, word] : hangul_words(text)) {
    if (is_region_word(word)) regions.push_back(at);
  }
  for (const auto& road : kRoadName.find_all(text)) {
    if (date_follows(text, road.end())) continue;
    const std::size_t newline = text.substr(0, road.start()).rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view before = text.substr(line_start, road.start() - line_start);
    const auto region_on_line = std::lower_bound(regions.begin(), regions.end(), line_start);
    if (region_on_line == regions.end() || *region_on_line >= road.start()) continue;
    std::size_t start = road.start();
    if (const auto region = kRegionWordsAtEnd.find(before)) {
      if (const auto real = first_region_word(region->text())) start = line_start + region->start() + *real;
    }
    const auto unit = kUnitSuffix.find(text.substr(road.end()));
    add(start, road.end() + (unit ? unit->end() : 0));
  }
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> address_goes_on(std::string_view line) {
  const auto m = kAddressGoesOn.find(line);
  if (!m) return std::nullopt;
  std::size_t start = m->start();
  while (start < m->end() && (line[start] == ' ' || line[start] == '\t')) ++start;
  const auto unit = kUnitSuffix.find(line.substr(m->end()));
  const std::size_t end = m->end() + (unit ? unit->end() : 0);
  const std::size_t a = text::code_point_count(line.substr(0, start));
  return std::pair{a, a + text::code_point_count(line.substr(start, end - start))};
}

std::optional<std::size_t> region_words_ending(std::string_view line) {
  std::string_view t = line;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == ',')) t.remove_suffix(1);
  const std::string padded = std::string(t) + ' ';
  const auto region = kRegionWordsAtEnd.find(padded);
  if (!region) return std::nullopt;
  const auto real = first_region_word(region->text(), true);
  if (!real) return std::nullopt;
  return text::code_point_count(line.substr(0, region->start() + *real));
}

std::vector<PiiSpan> pii_rule_scan(std::string_view text, const MaskOptions& options) {
  Scan scan(text, options);
  if (scan.enabled(kRrn)) scan_rrn(scan);
  if (scan.enabled(kCard)) scan_card(scan);
  if (scan.enabled(kPhone)) scan_phone(scan);
  if (scan.enabled(kEmail)) scan_email(scan);
  if (scan.enabled(kLicense)) scan_license(scan);
  if (scan.enabled(kPassport)) scan_passport(scan);
  if (scan.enabled(kAccount)) scan_account(scan);
  if (scan.enabled(kName)) scan_name(scan);
  if (scan.enabled(kAddress)) scan_address(scan);
  return std::move(scan).take();
}

}  // namespace velmora::pii
