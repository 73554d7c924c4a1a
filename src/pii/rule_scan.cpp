// pii_rule_scan: the rules in their fixed order over one text. Each pattern is compiled once, on
// first use, and shared by every thread; matching keeps its scratch per call.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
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
// Which of NAME_TITLE_WORDS a text holds, by their place in it.
using TitleSet = std::array<std::uint64_t, 2>;
constexpr std::size_t kMaxTitles = 128;

// The title words as one group of alternatives, the longest first so that "대표이사" is not read
// as "대표"; with `present`, only those words, in the same order.
std::string title_group(const TitleSet* present = nullptr) {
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
// A title word or honorific role after a name, glued to it or after a blank ("홍길동과장",
// "이영희 대리님께", "한지우 고객님께").
std::string job_title_source(const TitleSet* titles) {
  return R"((?<![가-힣])([가-힣]{2,4})\s?)" + title_group(titles) +
         R"((?:님|씨)?(?=[^가-힣]|께|에게|의|은|는|이|가|을|를|과|와|도|$))";
}
// A name right after "작성자:", "담당:"…, with or without a blank, a title or an honorific glued on.
std::string colon_label_source(const TitleSet* titles) {
  return R"((?:성\s*명|이\s*름|담\s*당\s*자|작\s*성\s*자|담\s*당)\s*[:：]\s*([가-힣]{2,4}?))" + title_group(titles) +
         R"(?(?:님|씨)?(?=[^가-힣]|$))";
}
// A name after a title word or "담당", followed by a blank or a colon ("임차인 김영수", "피보험자:
// 류현진", "담당 백승우,", "담당 책임 홍길동"); particles glued to the name are cut off later.
std::string title_word_source(const TitleSet* titles) {
  return R"((?:(?:담\s*당\s*)?)" + title_group(titles) + R"(|담\s*당)(?:\s*[:：]\s*|\s+)([가-힣]{2,6})(?![가-힣]))";
}

// The three patterns built on the title words.
struct TitlePatterns {
  explicit TitlePatterns(const TitleSet* titles)
      : with_job_title(job_title_source(titles), Dollar::kTextEnd),
        after_colon_label(colon_label_source(titles), Dollar::kTextEnd),
        after_title_word(title_word_source(titles), Dollar::kTextEnd) {}
  Pattern with_job_title;
  Pattern after_colon_label;
  Pattern after_title_word;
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
const Pattern kNameAfterDamdang(R"(담\s*당(?:\s*[:：]\s*|\s+)([가-힣]{2,6})(?![가-힣]))", Dollar::kTextEnd);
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

constexpr char32_t kFirstSyllable = 0xAC00;
constexpr std::uint32_t kNoChar = 0xFFFFFFFF;
constexpr std::size_t kSyllableCount = 11172;

// Words some rule cannot match without, each with the clue it gives.
enum Clue : std::uint16_t {
  kTitleClue = 1,           // a word of NAME_TITLE_WORDS
  kAttendantClue = 2,       // "참석", "참가자"
  kListClue = 4,            // the other words that head a list of names
  kRoleClue = 8,            // the petition roles
  kHonorificClue = 16,      // "씨", "님", "귀하", "주무관", "사무관"
  kHeadClue = 32,           // "장" or "대표", in every title before a name
  kAgeClue = 64,            // "세"
  kChargeClue = 128,        // "담" of "담당"
  kAddressLabelClue = 256,  // "주소", "소재지", "거주지"
  kLabelClue = 512,         // a label a name follows ("신청인"; "성 명" and the like are found apart)
  kAccountClue = 1024,      // a word that makes a number an account (bank names and the like)
};

constexpr auto kClueWords = std::to_array<std::pair<std::string_view, std::uint16_t>>({
    {"참석", kAttendantClue}, {"참가자", kAttendantClue}, {"명단", kListClue}, {"위원", kListClue},
    {"수상자", kListClue}, {"합격자", kListClue}, {"민원인", kRoleClue}, {"청구인", kRoleClue},
    {"신청자", kRoleClue}, {"피해자", kRoleClue}, {"제출자", kRoleClue},
    {"씨", kHonorificClue}, {"님", kHonorificClue}, {"귀하", kHonorificClue}, {"무관", kHonorificClue},
    {"장", kHeadClue}, {"대표", kHeadClue}, {"세", kAgeClue},
    {"주소", kAddressLabelClue}, {"소재지", kAddressLabelClue}, {"거주지", kAddressLabelClue},
    {"신청인", kLabelClue}, {"보호자", kLabelClue | kRoleClue}, {"대표자", kLabelClue}, {"수신인", kLabelClue},
    {"수령인", kLabelClue}, {"예금주", kLabelClue | kAccountClue}, {"담", kLabelClue | kChargeClue},
    // The account context words, as the account rule lists them.
    {"계좌", kAccountClue}, {"입금", kAccountClue}, {"은행", kAccountClue}, {"농협", kAccountClue},
    {"국민", kAccountClue}, {"신한", kAccountClue}, {"우리", kAccountClue}, {"하나", kAccountClue},
    {"기업", kAccountClue}, {"카카오뱅크", kAccountClue}, {"토스뱅크", kAccountClue}, {"새마을", kAccountClue},
    {"우체국", kAccountClue}, {"수협", kAccountClue}, {"저축", kAccountClue},
});

// The clue words by their first syllable: those starting with syllable k are words[begin[k]] up to
// words[begin[k + 1]].
struct ClueIndex {
  std::array<std::uint16_t, kSyllableCount + 1> begin{};
  struct Word {
    std::string_view text;
    std::uint16_t clue = 0;
    int title = -1;  // its place in NAME_TITLE_WORDS
  };
  std::vector<Word> words;
};

const ClueIndex& clue_index() {
  static const ClueIndex index = [] {
    std::vector<std::tuple<char32_t, std::string_view, std::uint16_t, int>> words;
    const auto add = [&](std::string_view w, std::uint16_t clue, int title) {
      std::size_t pos = 0;
      words.emplace_back(*text::next_code_point(w, pos), w, clue, title);  // every word starts with a syllable
    };
    if (NAME_TITLE_WORDS.size() > kMaxTitles) std::abort();  // a programming error: widen TitleSet
    for (std::size_t k = 0; k < NAME_TITLE_WORDS.size(); ++k) add(NAME_TITLE_WORDS[k], kTitleClue, static_cast<int>(k));
    for (const auto& [w, clue] : kClueWords) add(w, clue, -1);
    std::sort(words.begin(), words.end());
    ClueIndex c;
    std::size_t k = 0;
    for (std::size_t syllable = 0; syllable <= kSyllableCount; ++syllable) {
      while (k < words.size() && std::get<0>(words[k]) - kFirstSyllable < syllable) ++k;
      c.begin[syllable] = static_cast<std::uint16_t>(k);
    }
    for (const auto& [first, w, clue, title] : words) c.words.push_back({w, clue, title});
    return c;
  }();
  return index;
}

// One UTF-8 character at `pos` (advanced past it), stepping as text::next_code_point does; a byte
// that starts no valid character gives U+FFFD and advances by one.
char32_t next_char(std::string_view s, std::size_t& pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  if (b >= 0xC0 && b < 0xF8) {
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (pos + n <= s.size()) {
      char32_t cp = b & (0x7F >> n);
      std::size_t k = 1;
      for (; k < n && (static_cast<unsigned char>(s[pos + k]) & 0xC0) == 0x80; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
      }
      constexpr std::array<char32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
      if (k == n && cp >= kLeast[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        pos += n;
        return cp;
      }
    }
  }
  ++pos;
  return U'\uFFFD';
}

// Whether a character outside ASCII may be a decimal digit of some script (as "\d" reads it):
// everything but the ranges a Korean text is made of, none of which holds one. Only U+0660 and
// above hold digits besides ASCII.
bool may_be_other_digit(char32_t cp) {
  if (cp < 0x660) return false;
  if (text::is_hangul_syllable(cp)) return false;
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;  // punctuation, signs, arrows, shapes
  if (cp >= 0x3000 && cp <= 0x318F) return false;  // CJK signs, kana, Hangul letters
  if (cp >= 0x4E00 && cp <= 0x9FFF) return false;  // Han characters
  if (cp >= 0xFF00 && cp <= 0xFFEF) return cp >= 0xFF10 && cp <= 0xFF19;  // full-width forms
  return cp != 0xFFFD && cp != 0xFEFF;
}

// What a text holds that the rules look for, found in one pass: a rule whose pattern cannot match
// without it is not run, so a text gives the same spans, only sooner.
struct Clues {
  std::size_t ascii_digits = 0;
  std::size_t longest_run = 0;  // of ASCII digits one after another
  std::size_t first_digit = 0;  // byte offset of the first ASCII digit
  std::size_t digits_end = 0;   // byte offset after the last ASCII digit
  bool mobile = false;          // "01" and one of 0, 1, 6, 7, 8, 9, or "+82"
  bool landline = false;        // "0" and one of 2 to 7
  bool other_digits = false;    // a character that may be a digit of another script
  bool at_sign = false;         // "@" or "＠"
  bool colon = false;           // ":" or "："
  bool name_label_colon = false;  // a colon after "명", "름", "자" or "당" and blanks
  bool paren = false;           // "("
  bool spaced_address_label = false;  // "주", blanks and "소"
  bool road_number = false;     // a digit after "로" or "길", with at most one blank between
  bool parcel_number = false;   // a digit after "리", "동" or "가", with at most one blank between
  std::uint16_t words = 0;      // the clues of the words found
  TitleSet titles{};            // the title words found
  // The character offset of each byte offset that starts a character (or ends the text), for the
  // spans; kNoChar for a byte inside a character.
  std::vector<std::uint32_t> char_at;
  bool name_word = false;       // "성", blanks and "명" or "함", or "이", blanks and "름"

  explicit Clues(std::string_view s) {
    const ClueIndex& index = clue_index();
    char32_t before = 0;  // the characters before the current one
    char32_t before2 = 0;
    char32_t last_word_char = 0;  // the last characters that are no blanks
    char32_t last_word_char2 = 0;
    int ju = 0;  // 1 after "주", 2 after "주" and blanks
    std::size_t run = 0;
    char_at.assign(s.size() + 1, kNoChar);
    std::uint32_t chars = 0;
    for (std::size_t pos = 0; pos < s.size();) {
      const std::size_t at = pos;
      char_at[at] = chars++;
      const char32_t cp = next_char(s, pos);
      const bool blank = cp <= ' ' ? cp == ' ' || (cp >= '\t' && cp <= '\r') : cp >= 0x85 && text::is_white_space(cp);
      run = cp >= '0' && cp <= '9' ? run + 1 : 0;
      if (cp >= '0' && cp <= '9') {
        if (ascii_digits++ == 0) first_digit = at;
        digits_end = pos;
        longest_run = std::max(longest_run, run);
        const bool mobile_prefix =
            before2 == '0' && before == '1' && std::u32string_view(U"016789").find(cp) != std::u32string_view::npos;
        mobile = mobile || mobile_prefix || (before2 == '+' && before == '8' && cp == '2');
        landline = landline || (before == '0' && cp >= '2' && cp <= '7');
        const char32_t word_end = text::is_white_space(before) ? before2 : before;
        road_number = road_number || word_end == U'로' || word_end == U'길';
        parcel_number = parcel_number || word_end == U'리' || word_end == U'동' || word_end == U'가';
      } else if (cp == '@' || cp == U'＠') {
        at_sign = true;
      } else if (cp == ':' || cp == U'：') {
        colon = true;
        name_label_colon = name_label_colon || std::u32string_view(U"명름자당").find(last_word_char) != std::u32string_view::npos;
      } else if (cp == '(') {
        paren = true;
      } else if (cp >= kFirstSyllable && cp - kFirstSyllable < kSyllableCount) {
        const std::size_t k = cp - kFirstSyllable;
        for (std::size_t w = index.begin[k]; w < index.begin[k + 1]; ++w) {
          const ClueIndex::Word& word = index.words[w];
          if (((words & word.clue) == word.clue && word.title < 0) || !s.substr(at).starts_with(word.text)) continue;
          words |= word.clue;
          if (word.title >= 0) titles[static_cast<std::size_t>(word.title) / 64] |= std::uint64_t{1} << (word.title % 64);
        }
      } else if (may_be_other_digit(cp)) {
        other_digits = true;
      }
      spaced_address_label = spaced_address_label || (ju == 2 && cp == U'소');
      ju = cp == U'주' ? 1 : (ju > 0 && blank) ? 2 : 0;
      if (!blank) {
        if (cp == U'명' || cp == U'함' || cp == U'름' || cp == U'분' || cp == U'자') {
          spaced_label(last_word_char2, last_word_char, cp);
        }
        last_word_char2 = last_word_char;
        last_word_char = cp;
      }
      before2 = before;
      before = cp;
    }
    char_at[s.size()] = chars;
  }

  // The labels written with blanks between their syllables or none ("성 명", "작 성 자", "받는
  // 분"), ending in `c` after the words' characters `a` and `b`.
  void spaced_label(char32_t a, char32_t b, char32_t c) {
    const bool name_label = (b == U'성' && (c == U'명' || c == U'함')) || (b == U'이' && c == U'름');
    name_word = name_word || name_label;
    if (name_label || (a == U'환' && b == U'자' && c == U'명') || (b == U'는' && c == U'분') ||
        (c == U'자' && ((a == U'작' && b == U'성') || (a == U'기' && b == U'안') || (a == U'검' && b == U'토') ||
                        (a == U'결' && b == U'재')))) {
      words |= kLabelClue;
    }
  }

  // At least `n` digits may stand in the text, `run` of them one after another.
  bool digits(std::size_t n, std::size_t run = 1) const {
    return other_digits || (ascii_digits >= n && longest_run >= run);
  }
  bool road() const { return other_digits || road_number; }
  bool parcel() const { return other_digits || parcel_number; }
  bool has(Clue clue) const { return (words & clue) != 0; }
};

// One scan of one text: the spans so far, the offset counter and the clues.
class Scan {
 public:
  Scan(std::string_view text, const MaskOptions& options)
      : text_(text), options_(options), chars_(text), clues_(text) {}

  const Clues& clues() const { return clues_; }

  bool enabled(std::string_view kind) const { return kind_enabled(options_, kind); }
  const MaskOptions& options() const { return options_; }
  std::string_view text() const { return text_; }

  // No ASCII digit right before or right after the bytes [start, end).
  bool digit_boundary(std::size_t start, std::size_t end) const {
    if (start > 0 && is_ascii_digit(text_[start - 1])) return false;
    return !(end < text_.size() && is_ascii_digit(text_[end]));
  }

  std::size_t chars(std::size_t byte) {
    const std::uint32_t at = byte < clues_.char_at.size() ? clues_.char_at[byte] : kNoChar;
    return at != kNoChar ? at : chars_.at(byte);
  }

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
  Clues clues_;
  std::vector<PiiSpan> spans_;
};

// The fewest digits a match of each number pattern holds.
constexpr std::size_t kResidentDigits = 13;
constexpr std::size_t kCardDigits = 15;
constexpr std::size_t kPhoneDigits = 9;
constexpr std::size_t kLicenseDigits = 12;
constexpr std::size_t kPassportDigits = 7;
constexpr std::size_t kAccountDigits = 6;
constexpr std::size_t kResidentRun = 6;
constexpr std::size_t kLicenseRun = 6;

// The matches of a number pattern. Each starts with a digit (or the "+" of "+82") and ends with
// one, so where no digit of another script may stand only the text from the first ASCII digit to
// the last is searched.
std::vector<regex::Match> find_numbers(const Pattern& pattern, const Scan& scan) {
  const Clues& clues = scan.clues();
  std::string_view text = scan.text();
  std::size_t from = 0;
  if (!clues.other_digits) {
    if (clues.ascii_digits == 0) return {};
    from = clues.first_digit > 0 && text[clues.first_digit - 1] == '+' ? clues.first_digit - 1 : clues.first_digit;
    text = text.substr(0, clues.digits_end);
  }
  std::vector<regex::Match> out;
  while (from < text.size()) {
    auto m = pattern.find(text, from);
    if (!m || m->end() == m->start()) break;  // a number pattern matches no empty text
    from = m->end();
    out.push_back(std::move(*m));
  }
  return out;
}

int two_digits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

void scan_rrn(Scan& scan) {
  if (!scan.clues().digits(kResidentDigits, kResidentRun)) return;
  for (const auto& m : find_numbers(kResident, scan)) {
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
  if (!scan.clues().digits(kCardDigits)) return;
  for (const auto& m : find_numbers(kCardNumber, scan)) {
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
  if (!scan.clues().digits(kPhoneDigits)) return;
  for (const Pattern* p : {&kMobile, &kLandline}) {
    if (!(p == &kMobile ? scan.clues().mobile : scan.clues().landline)) continue;
    for (const auto& m : find_numbers(*p, scan)) {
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
  if (!scan.clues().at_sign) return;
  for (const auto& m : kEmailAddress.find_all(scan.text())) scan.add(kEmail, m.start(), m.end(), false);
}

void scan_license(Scan& scan) {
  if (!scan.clues().digits(kLicenseDigits, kLicenseRun)) return;
  for (const auto& m : find_numbers(kLicenseNumber, scan)) {
    if (scan.digit_boundary(m.start(), m.end())) scan.add(kLicense, m.start(), m.end(), true);
  }
}

void scan_passport(Scan& scan) {
  if (scan.clues().ascii_digits < kPassportDigits) return;  // "[0-9]": ASCII only
  if (!kPassportContext.contains(scan.text())) return;
  for (const auto& m : kPassportNumber.find_all(scan.text())) scan.add(kPassport, m.start(), m.end(), false);
}

void scan_account(Scan& scan) {
  if (!scan.clues().digits(kAccountDigits)) return;
  if (!scan.clues().has(kAccountClue)) return;
  for (const auto& m : find_numbers(kAccountNumber, scan)) {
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
  const Clues& clues = scan.clues();
  // A label word after a label ("신청인 성명: 김민수") is no name: look again from that word.
  for (auto m = clues.has(kLabelClue) ? kNameAfterLabel.find(text) : std::nullopt; m;) {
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
      if (follows_list_separator(items, m.start()) && surname_check(m.text())) {
        scan.add_view(kName, m.text(), true);
      }
    }
  } else if (const auto bare = attendants ? kNameListBare.find(text) : std::nullopt) {
    for (const auto& m : kNameListItem.find_all(*bare->group(1))) {
      if (titled_name_check(m.text(), ends_entry(text, offset_in(text, m.text()) + m.text().size()))) {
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
      clues.name_label_colon || clues.has(kTitleClue) ? title_patterns(clues.titles) : kAllTitles;
  for (const Pattern* p : {&titled.after_colon_label, &titled.with_job_title}) {
    if (!(p == &titled.after_colon_label ? clues.name_label_colon : clues.has(kTitleClue))) continue;
    for (const auto& m : p->find_all(text)) {
      if (titled_name_check(*m.group(1), true)) scan.add_view(kName, *m.group(1), true);
    }
  }
  // After a title word the next may be another title ("수석 연구원 최서윤"): look again from it.
  // Without a title word in the text only "담당" can start a match.
  if (!clues.has(kTitleClue) && !clues.has(kChargeClue)) return;
  const Pattern& after_title = clues.has(kTitleClue) ? titled.after_title_word : kNameAfterDamdang;
  for (auto m = after_title.find(text); m;) {
    const std::string_view word = *m->group(1);
    const std::string_view name = without_particle(word);
    if (titled_name_check(name, ends_entry(text, offset_in(text, word) + word.size()))) {
      scan.add_view(kName, name, true);
      m = after_title.find(text, m->end());
    } else {
      m = after_title.find(text, offset_in(text, word));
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
    if (m->group(2) || is_ascii_digit(value.front())) return offset_in(text, value);
    const auto region = first_region_word(value);
    if (region && has_digit(value.substr(*region))) return offset_in(text, value);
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
// Region words ("서울특별시 강남구") stand right before their road; more than this many bytes of
// them before one is no address.
constexpr std::size_t kRegionWordsReach = 512;

// Where to look for the region words before `end`: from `from`, or from the first blank within the
// last kRegionWordsReach bytes (so no word is cut) when `from` is further back.
std::size_t near_start(std::string_view text, std::size_t from, std::size_t end) {
  if (end - from <= kRegionWordsReach) return from;
  const std::size_t blank = text.find_first_of(" \t", end - kRegionWordsReach);
  return blank == std::string_view::npos || blank >= end ? end : blank + 1;
}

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
  const Clues& clues = scan.clues();
  if (clues.has(kAddressLabelClue) || clues.spaced_address_label) {
    if (const auto value = labelled_address(text)) add(*value, address_end(text, *value, text.size()));
  }
  // The region words before the place must hold a real unit; the address starts at the first one.
  if (clues.parcel()) {
    for (const auto& m : kParcelAddress.find_all(text)) {
      if (date_follows(text, m.end())) continue;
      if (const auto region = first_region_word(m.text(), true)) add(m.start() + *region, m.end());
    }
  }
  if (!clues.road()) return;
  const std::vector<regex::Match> roads = kRoadName.find_all(text);
  if (roads.empty()) return;
  // Where the real region words of the text start, found once for every road name.
  std::vector<std::size_t> regions;
  for (const auto& [at, word] : hangul_words(text)) {
    if (is_region_word(word)) regions.push_back(at);
  }
  // Roads come in order: the start of the line is carried from one to the next, and the region
  // words before a road are looked for near it, so a long line costs once, not once per road.
  std::size_t line_start = 0;
  std::size_t scanned = 0;
  for (const auto& road : roads) {
    if (date_follows(text, road.end())) continue;
    if (const std::size_t newline = text.substr(scanned, road.start() - scanned).rfind('\n');
        newline != std::string_view::npos) {
      line_start = scanned + newline + 1;
    }
    scanned = road.start();
    const auto region_on_line = std::lower_bound(regions.begin(), regions.end(), line_start);
    if (region_on_line == regions.end() || *region_on_line >= road.start()) continue;
    const std::size_t near = near_start(text, std::max(line_start, *region_on_line), road.start());
    const std::string_view before = text.substr(near, road.start() - near);
    std::size_t start = road.start();
    if (const auto region = kRegionWordsAtEnd.find(before)) {
      if (const auto real = first_region_word(region->text())) start = near + region->start() + *real;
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
