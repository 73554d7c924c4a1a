// The name rules around labels and titles: a name after a label, a title or a role, before a title
// or an honorific, with an age, in a list, or after a colon whose label names a person; and the
// patterns made of the title words a text holds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <map>
#include <memory>
#include <mutex>

#include "pii/rule_scan_parts.hpp"
#include "pii/rules.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::pii::detail {

namespace {

using regex::Dollar;
using regex::Pattern;

const Pattern kNameAfterLabel("(" + std::string(kNameLabels) + R"()\s*[:：|]?\s*\|?\s*([가-힣]{2,4})(?:[^가-힣]|$))",
                              Dollar::kTextEnd);
// The words that carry a name on in Hangul after a label and its colon, up to the end of the text
// or a sign: a foreign name of several words ("성명: 응우옌 반 안").
const Pattern kForeignNameRest(R"(\G(?:\s[가-힣]{1,4}){1,3}(?=\s*$|\s*[^가-힣\s]))", Dollar::kTextEnd);
const Pattern kNameWithAge(R"((?:^|[^가-힣])([가-힣]{2,4})\s?\(\s?\d{1,3}\s?세)", Dollar::kTextEnd);
const Pattern kNameAfterTitle(
    R"((?:대표이사|대표자|이사장|원장|센터장|위원장|회장|교장|조합장)\s+([가-힣]{2,4})(?:[^가-힣]|$))",
    Dollar::kTextEnd);
const Pattern kNameList(R"((?:참석자?|참가자|불참자?|결석자?|대상자\s*명단|위원|명단|수상자|합격자)\s*[:：]\s*(.+)$)",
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
// A title word or honorific role after a name, glued to it or after a blank ("홍길동과장",
// "이영희 대리님께", "한지우 고객님께").
std::string job_title_source(const TitleSet* titles) {
  return R"((?<![가-힣])([가-힣]{2,4})\s?)" + title_group(titles) +
         R"((?:님|씨)?(?=[^가-힣]|께|에게|의|은|는|이|가|을|를|과|와|도|$))";
}

// Words a name follows as it follows a title, though no title stands after a name: "담당", "작성",
// "문의" and the steps of a sign-off ("작성 윤태호", "문의: 한지민 (010-…)", "검토 박영희 / 승인
// 이민호").
constexpr std::string_view kLeadWords = R"(담\s*당|작\s*성|문\s*의|검\s*토|확\s*인|승\s*인|결\s*재)";
// A name right after "작성자:", "담당:", the roles of a meeting that take a name only after a colon
// ("감사:", "기록:", "사회:") and the like, with or without a blank, a title or an honorific glued on;
// a note may stand before the colon ("작성자(대리):").
std::string colon_label_source(const TitleSet* titles) {
  return R"((?:성\s*명|이\s*름|담\s*당\s*자|작\s*성\s*자|보낸\s*사람|받는\s*사람|참조|감사|기록|발표|사회|진행|)" +
         std::string(kLeadWords) + R"()(?:\s*\([^)\n]{1,8}\))?\s*[:：]\s*([가-힣]{2,4}?))" + title_group(titles) +
         R"(?(?:님|씨)?(?=[^가-힣]|$))";
}

// The value right after a colon: a name, a title or an honorific glued on at most.
std::string colon_value_source(const TitleSet* titles) {
  return R"(\G\s*([가-힣]{2,4}?))" + title_group(titles) + R"(?(?:님|씨)?(?=[^가-힣]|$))";
}

// The name after a title word or one of kLeadWords: a blank or a colon (a note before it at most:
// "운전자(본인):"), then the name.
constexpr std::string_view kNameAfterLead = R"((?:\s*\([^)\n]{1,8}\))?(?:\s*[:：]\s*|\s+)([가-힣]{2,6})(?![가-힣]))";
// A name after a title word or a lead word, followed by a blank or a colon ("임차인 김영수",
// "피보험자: 류현진", "담당 백승우,", "담당 책임 홍길동"); particles glued to the name are cut off later.
std::string title_word_source(const TitleSet* titles) {
  return R"((?:(?:담\s*당\s*)?)" + title_group(titles) + "|" + std::string(kLeadWords) + ")" + std::string(kNameAfterLead);
}

// The three patterns built on the title words.
struct TitlePatterns {
  explicit TitlePatterns(const TitleSet* titles)
      : with_job_title(job_title_source(titles), Dollar::kTextEnd),
        after_colon_label(colon_label_source(titles), Dollar::kTextEnd),
        colon_value(colon_value_source(titles), Dollar::kTextEnd),
        after_title_word(R"(\G)" + title_word_source(titles), Dollar::kTextEnd) {}
  Pattern with_job_title;
  Pattern after_colon_label;
  Pattern colon_value;
  Pattern after_title_word;  // anchored where it is tried: at a title or lead word
};

const TitlePatterns kAllTitles(nullptr);
// A text is searched with patterns made of the title words it holds only: a word it does not
// hold matches nowhere in it, so they find what the full ones find, without trying a hundred
// words at every place. Kept for the sets seen, up to a bound; beyond it the full ones serve.
constexpr std::size_t kMaxTitleSets = 256;

const TitlePatterns& title_patterns(const TitleSet& present) {
  static std::mutex mutex;
  static std::map<TitleSet, std::unique_ptr<TitlePatterns>> made;
  const std::lock_guard lock(mutex);
  if (const auto it = made.find(present); it != made.end()) return *it->second;
  if (made.size() >= kMaxTitleSets) return kAllTitles;
  return *made.emplace(present, std::make_unique<TitlePatterns>(&present)).first->second;
}

// The same without the title words, for a text that holds none.
const Pattern kNameAfterLeadWord(R"(\G(?:)" + std::string(kLeadWords) + ")" + std::string(kNameAfterLead), Dollar::kTextEnd);
// School subjects and roles that stand before "선생님" as a name would ("국어 선생님").
constexpr std::array kSubjects = std::to_array<std::string_view>({
    "국어", "영어", "수학", "과학", "사회", "음악", "미술", "체육", "도덕", "기술", "가정", "한문", "역사",
    "지리", "물리", "화학", "생물", "국사", "정보", "진로", "보건", "영양", "상담", "담임", "특수", "외국어",
});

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

// titled_name_check with the title beside the name when nothing of a sentence follows it (at byte
// `end` of the text); that is looked at only where it decides.
bool titled_name_in(std::string_view text, std::string_view name, std::size_t end) {
  return titled_name_check(name, true) && (!is_ordinary_word(name) || ends_entry(text, end));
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

// The next name of a list, after a comma.
const Pattern kNextListedName(R"(\G\s*[,\x{3001}\x{FF0C}]\s*([가-힣]{2,4})(?![가-힣]))", Dollar::kTextEnd);

// The label before the colon at byte `colon`, past blanks and a note in parentheses ("보증인(부):").
std::string_view label_before_colon(std::string_view text, std::size_t colon) {
  std::size_t end = colon;
  while (end > 0 && text[end - 1] == ' ') --end;
  if (end > 0 && text[end - 1] == ')') {
    const std::size_t open = text.rfind('(', end);
    if (open == std::string_view::npos) return {};
    end = open;
  }
  // A label in brackets or after a bullet: "(보고자:", "[작성자:".
  std::string_view word = word_before(text, end);
  while (!word.empty() && (word.front() == '(' || word.front() == '[' || word.front() == '-')) word.remove_prefix(1);
  return word;
}

// The people forms are about, whose name a label gives with "명" after them.
constexpr auto kPersonNouns = std::to_array<std::string_view>(
    {"학생", "원아", "아동", "자녀", "직원", "사원", "회원", "고객", "환자", "수강생", "교사"});

// Whether a label names the person whose name follows by its ending: an agent word ("수급자",
// "동행자", "보증인"), the same with "명" ("구매자명", "수령인명") or "…는 분" ("보내시는 분").
bool person_label(std::string_view text, std::string_view label) {
  const std::size_t n = label.size() / kHangulBytes;
  if (n < 1 || n > 5 || label.size() % kHangulBytes != 0) return false;
  for (std::size_t k = 0; k < label.size(); k += kHangulBytes) {
    if (!is_hangul_at(label, k)) return false;
  }
  if (n >= 3 && label.ends_with("명")) {
    label.remove_suffix(kHangulBytes);
    // The name of a person a form is about: "학생명", "직원명", "원아명".
    if (std::find(kPersonNouns.begin(), kPersonNouns.end(), label) != kPersonNouns.end()) return true;
  } else if (n > 4) {
    return false;
  }
  if (label.size() >= 2 * kHangulBytes && (label.ends_with("자") || label.ends_with("인"))) return true;
  if (n >= 3 && label.ends_with("는분")) return true;  // "보내는분:"
  if (label != "분") return false;
  const std::string_view verb = word_before(text, offset_in(text, label));
  return verb.ends_with("는") && text::code_point_count(verb) >= 2;
}

// A full name after a colon whose label names a person by its ending. Looked for from each colon,
// so no pattern runs over the text.
void scan_person_label_name(Scan& scan, const TitlePatterns& titled) {
  const std::string_view text = scan.text();
  for (std::size_t at = text.find_first_of(":\xEF"); at != std::string_view::npos; at = text.find_first_of(":\xEF", at + 1)) {
    const std::size_t colon_size = text[at] == ':' ? 1 : std::string_view("\uFF1A").size();
    if (colon_size > 1 && !text.substr(at).starts_with("\uFF1A")) continue;
    if (!person_label(text, label_before_colon(text, at))) continue;
    if (const auto m = titled.colon_value.find(text, at + colon_size); m && titled_name_check(*m->group(1), true)) {
      scan.add_view(kName, *m->group(1), true);
    }
  }
}

}  // namespace

// The title words as one group of alternatives, the longest first so that "대표이사" is not read
// as "대표"; with `present`, only those words, in the same order.
std::string title_group(const TitleSet* present) {
  std::vector<std::size_t> order(NAME_TITLE_WORDS.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [](std::size_t x, std::size_t y) { return NAME_TITLE_WORDS[x].size() > NAME_TITLE_WORDS[y].size(); });
  std::string group = "(?:";
  for (const std::size_t k : order) {
    if (present != nullptr && ((*present)[k / 64] >> (k % 64) & 1) == 0) continue;
    if (group.size() > 3) group += '|';
    group += NAME_TITLE_WORDS[k];
  }
  return group + ")";
}

void scan_name(Scan& scan) {
  const std::string_view text = scan.text();
  const Clues& clues = scan.clues();
  // A label word after a label ("신청인 성명: 김민수") is no name: look again from that word.
  for (auto m = clues.has(kLabelClue) ? kNameAfterLabel.find(text) : std::nullopt; m;) {
    const std::string_view name = *m->group(2);
    // Without a colon or a bar the label may be a word of the sentence ("보호자 동의서가", "담당자
    // 교육은"): then only a word that starts like a name and is no ordinary word is taken.
    const std::size_t label_end = offset_in(text, *m->group(1)) + m->group(1)->size();
    const std::string_view between = text.substr(label_end, offset_in(text, name) - label_end);
    // After a bar the word may be the next header of a row of headers ("이름 | 학과"): it must start
    // with a surname.
    const bool marked = between.find(':') != std::string_view::npos || between.find("\uFF1A") != std::string_view::npos;
    const bool bar = between.find('|') != std::string_view::npos;
    const bool taken = marked || (bar ? surname_check(name) : surname_check(name) && name_beside_label(text, name));
    if (is_label_word(name) || !taken) {
      m = kNameAfterLabel.find(text, offset_in(text, name));
      continue;
    }
    // After a colon a foreign name may go on in more words ("성명: 응우옌 반 안").
    const std::size_t name_end = offset_in(text, name) + name.size();
    const bool goes_on = marked && name_end + 1 < text.size() && text[name_end] == ' ' && is_hangul_at(text, name_end + 1);
    const auto rest = goes_on ? kForeignNameRest.find(text, name_end) : std::nullopt;
    const auto whole = rest ? foreign_name_words(text.substr(offset_in(text, name), rest->end() - offset_in(text, name)))
                            : std::nullopt;
    scan.add_view(kName, whole.value_or(name), true);
    m = kNameAfterLabel.find(text, whole ? offset_in(text, *whole) + whole->size() : m->end());
  }
  // After a title or role word the next word may be an ordinary one ("회장 인사말", "민원인 안내").
  const bool age = clues.digits(1) && clues.paren && clues.has(kAgeClue);
  const bool title = clues.has(kHeadClue);
  for (const Pattern* p : {&kNameWithAge, &kNameAfterTitle}) {
    if (!(p == &kNameWithAge ? age : title)) continue;
    for (const auto& m : p->find_all(text)) {
      if (surname_check(*m.group(1)) && (p == &kNameWithAge || name_beside_label(text, *m.group(1)))) {
        scan.add_view(kName, *m.group(1), true);
      }
    }
  }
  const bool attendants = clues.has(kAttendantClue);
  const bool list_word = attendants || clues.has(kListClue);
  if (const auto list = clues.colon && list_word ? kNameList.find(text) : std::nullopt) {
    const std::string_view items = *list->group(1);
    for (const auto& m : kNameListItem.find_all(items)) {
      if (follows_list_separator(items, m.start()) && surname_check(m.text()) && !is_title_word(m.text())) {
        scan.add_view(kName, m.text(), true);
      }
    }
  } else if (const auto bare = attendants ? kNameListBare.find(text) : std::nullopt) {
    for (const auto& m : kNameListItem.find_all(*bare->group(1))) {
      if (titled_name_in(text, m.text(), offset_in(text, m.text()) + m.text().size())) {
        scan.add_view(kName, m.text(), true);
      }
    }
  }
  if (const auto spaced = clues.name_word ? kNameSpaced.find(text) : std::nullopt) scan.add_view(kName, *spaced->group(1), true);
  const bool honorific = clues.has(kHonorificClue);
  const bool role = clues.has(kRoleClue);
  for (const Pattern* p : {&kNameAfterRole, &kNameHonorific}) {
    if (!(p == &kNameHonorific ? honorific : role)) continue;
    for (const auto& m : p->find_all(text)) {
      const std::string_view name = *m.group(1);
      if (surname_check(name) && (p == &kNameHonorific ? honorific_name(name) : name_beside_label(text, name))) {
        scan.add_view(kName, *m.group(1), true);
      }
    }
  }
  // Before a job title ordinary words stand as often as names ("신입 사원", "사무실 이사"), so
  // only a full name passes.
  const TitlePatterns& titled =
      clues.name_label_colon || clues.person_label_colon || clues.has(kTitleClue) ? title_patterns(clues.titles)
                                                                                 : kAllTitles;
  if (clues.person_label_colon) scan_person_label_name(scan, titled);
  for (const Pattern* p : {&titled.after_colon_label, &titled.with_job_title}) {
    if (!(p == &titled.after_colon_label ? clues.name_label_colon : clues.has(kTitleClue))) continue;
    for (const auto& m : p->find_all(text)) {
      if (titled_name_check(*m.group(1), true)) scan.add_view(kName, *m.group(1), true);
    }
  }
  // After a title word the next may be another title ("수석 연구원 최서윤"): look again from it.
  // Without a title word in the text only a lead word can start a match.
  if (!clues.has(kTitleClue) && !clues.has(kChargeClue)) return;
  // Tried only where a title or lead word stands; a word after one that is no name may be the next
  // title, whose own place comes next.
  const Pattern& after_title = clues.has(kTitleClue) ? titled.after_title_word : kNameAfterLeadWord;
  std::size_t done = 0;
  for (const std::uint32_t at : clues.lead_at) {
    if (at < done) continue;
    const auto m = after_title.find(text, at);
    if (!m) continue;
    const std::string_view word = *m->group(1);
    const std::string_view name = without_particle(word);
    if (!titled_name_in(text, name, offset_in(text, word) + word.size())) continue;
    scan.add_view(kName, name, true);
    // More names may follow, one after a comma each ("자녀: 박서준, 박서윤").
    done = m->end();
    for (auto more = kNextListedName.find(text, done); more; more = kNextListedName.find(text, done)) {
      if (!titled_name_in(text, *more->group(1), more->end())) break;
      scan.add_view(kName, *more->group(1), true);
      done = more->end();
    }
  }
}

}  // namespace velmora::pii::detail
