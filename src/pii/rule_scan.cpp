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
#include "util/ascii.hpp"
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
// The labels a name follows.
constexpr std::string_view kNameLabels =
    R"(성\s*명|성\s*함|이\s*름|신청인|보호자|대표자|환자\s*명|수신인|수령인|받는\s*분|예금주|성명\(한글\)|담\s*당\s*자|)"
    R"(담당\s*(?:과장|팀장|국장|실장|계장)|작\s*성\s*자|기\s*안\s*자|검\s*토\s*자|결\s*재\s*자)";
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
// The name that signs a letter, right before the word that closes it at the end of the text ("홍길동
// 드림", "대표 이민호 배상 (인)"); a word of the sentence after it ("손해 배상 책임") makes it none.
const Pattern kNameBeforeClosing(R"((?<![가-힣])([가-힣]{2,4})\s?(?:드림|올림|배상)[^가-힣(]*(?:\([^)]{1,6}\)[^가-힣]*)?$)",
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
// A name in Latin letters, or one of several words in Hangul ("응우옌 반 안"), after a label and a
// colon: a name label, a title word, "영문" or an English label ("Name", "Customer", "Contact",
// "Recipient", "Employee", "Present", "Bill To"…), which no word of a longer label stands before
// ("Product Name" is none). Group 1 is an English label, group 2 a Latin name or a list of them
// (notes in parentheses between), group 3 words in Hangul.
const Pattern kForeignNameAfterLabel(
    R"((?:((?<!\p{L})(?<!\p{L}\s)(?i:(?:(?:full|first|last|customer|client|contact|employee|patient|applicant|student|)"
    R"(guardian|print(?:ed)?)\s+)?name|customer|client|contact(?:\s+person)?|recipient|receiver|employee|applicant|guardian|)"
    R"(representative|patient|account\s+holder|person\s+in\s+charge|(?:prepared|written|reviewed|approved)\s+by|)"
    R"(attn\.?|attendees|participants|present|absent|apologies|note\s*taker|minutes\s+by|owner|assignee|)"
    R"(chair(?:person)?|bill\s+to|ship\s+to|signed\s+by|beneficiary|emergency\s+contact|from|to|cc|bcc|sender|)"
    R"(witness|party\s+[ab12]|landlord|tenant|lessor|lessee|buyer|seller|guarantor|signatory|)"
    R"((?:minutes\s+)?(?:taken|recorded|chaired)\s+by|by))|(?:)" +
    std::string(kNameLabels) + "|영문(?:\\s*(?:성명|이름))?|" + title_group() + R"()(?:\s*\([^)\n]{1,6}\))?)\s*[:：]\s*"?)"
    R"((?:(\p{Lu}[\p{L}'\x{2019}.\-]*(?:(?:\s*\([^)\n]{1,20}\))?(?:\s*[,;]\s*|\s+)\p{Lu}[\p{L}'\x{2019}.\-]*)*)|)"
    R"(([가-힣]{2,5}(?:\s[가-힣]{1,4}){0,3})(?=\s*$|\s*[^가-힣\s])))",
    Dollar::kTextEnd);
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

bool has_digit(std::string_view s) { return s.find_first_of("0123456789") != std::string_view::npos; }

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
constexpr std::size_t kHangulBytes = 3;  // of a syllable in UTF-8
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
  kChargeClue = 128,        // "담" of "담당", "작성", "문의"…: the lead words
  kAddressLabelClue = 256,  // "주소", "소재지", "거주지"
  kLabelClue = 512,         // a label a name follows ("신청인"; "성 명" and the like are found apart)
  kAccountClue = 1024,      // a word that makes a number an account (bank names and the like)
  kClosingClue = 2048,      // "드림", "올림", "배상": the words that close a letter
  kIntroClue = 4096,        // "입니다"
  kPartyClue = 8192,        // "이하", as a contract defines its parties
  kClassClue = 16384,       // "반", a class of a school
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
    {"작성", kChargeClue}, {"문의", kChargeClue}, {"검토", kChargeClue}, {"확인", kChargeClue},
    {"승인", kChargeClue}, {"결재", kChargeClue}, {"불참", kListClue}, {"결석", kListClue},
    // The account context words, as the account rule lists them.
    {"계좌", kAccountClue}, {"입금", kAccountClue}, {"은행", kAccountClue}, {"농협", kAccountClue},
    {"국민", kAccountClue}, {"신한", kAccountClue}, {"우리", kAccountClue}, {"하나", kAccountClue},
    {"기업", kAccountClue}, {"카카오뱅크", kAccountClue}, {"토스뱅크", kAccountClue}, {"새마을", kAccountClue},
    {"우체국", kAccountClue}, {"수협", kAccountClue}, {"저축", kAccountClue},
    {"드림", kClosingClue}, {"올림", kClosingClue}, {"배상", kClosingClue}, {"입니다", kIntroClue}, {"이하", kPartyClue},
    {"반", kClassClue},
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

// An English word that makes a number an account, at the start of `s`, in any letter case.
bool english_account_word(std::string_view s) {
  for (const std::string_view word : {"account", "bank", "iban"}) {
    if (s.size() < word.size() || !text::ascii_equal_ignoring_case(s.substr(0, word.size()), word)) continue;
    if (s.size() == word.size() || (s[word.size()] | 0x20) < 'a' || (s[word.size()] | 0x20) > 'z') return true;
  }
  return false;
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
  std::size_t first_colon = 0;  // byte offset of the first one
  bool name_label_colon = false;  // a colon after the last syllable of a label of kLeadWords or the like
  bool person_label_colon = false;  // a colon after "자", "인", "분" or a note: a label may name a person
  bool paren = false;           // "("
  bool latin_capital = false;   // "A" to "Z"
  bool english_account = false;  // "account", "bank" or "IBAN" in any case: a number there may be an account
  bool bracket = false;         // "["
  bool quote = false;           // a quotation mark or an apostrophe
  bool clock = false;           // a digit, ":" and a digit: a time of day may stand
  bool latin_colon = false;     // a colon after an ASCII letter or ")": an English label, "성명(영문):"
  bool capital_after_colon = false;  // a colon, blanks and "A" to "Z" or a quotation mark
  bool angle = false;           // "<"
  bool set_off_dash = false;    // "–", "—", or "-" after a blank
  bool spaced_address_label = false;  // "주", blanks and "소"
  bool road_number = false;     // a digit after "로" or "길", with at most one blank between
  bool parcel_number = false;   // a digit after "리", "동" or "가", with at most one blank between
  std::uint16_t words = 0;      // the clues of the words found
  TitleSet titles{};            // the title words found
  std::vector<std::uint32_t> lead_at;  // byte offsets of the title and lead words, in order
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
    bool after_colon = false;  // only blanks since the last colon
    std::size_t run = 0;
    char_at.assign(s.size() + 1, kNoChar);
    std::uint32_t chars = 0;
    for (std::size_t pos = 0; pos < s.size();) {
      const std::size_t at = pos;
      char_at[at] = chars++;
      const char32_t cp = next_char(s, pos);
      const bool blank = cp <= ' ' ? cp == ' ' || (cp >= '\t' && cp <= '\r') : cp >= 0x85 && text::is_white_space(cp);
      run = cp >= '0' && cp <= '9' ? run + 1 : 0;
      if (cp >= kFirstSyllable && cp - kFirstSyllable < kSyllableCount) {
        const std::size_t k = cp - kFirstSyllable;
        for (std::size_t w = index.begin[k]; w < index.begin[k + 1]; ++w) {
          const ClueIndex::Word& word = index.words[w];
          const bool lead = word.title >= 0 || (word.clue & kChargeClue) != 0;
          if (((words & word.clue) == word.clue && !lead) || !s.substr(at).starts_with(word.text)) continue;
          words |= word.clue;
          if (word.title >= 0) titles[static_cast<std::size_t>(word.title) / 64] |= std::uint64_t{1} << (word.title % 64);
          if (lead && (lead_at.empty() || lead_at.back() != at)) lead_at.push_back(static_cast<std::uint32_t>(at));
        }
      } else if (cp >= '0' && cp <= '9') {
        clock = clock || (before == ':' && before2 >= '0' && before2 <= '9');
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
      } else if ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') {
        latin_capital = latin_capital || cp <= 'Z';
        const char32_t lower = cp | 0x20;
        const bool word_start = (before | 0x20) < 'a' || (before | 0x20) > 'z';
        if (word_start && !english_account && (lower == 'a' || lower == 'b' || lower == 'i')) {
          english_account = english_account_word(s.substr(at));
        }
      } else if (cp == ':' || cp == U'：') {
        if (!colon) first_colon = at;
        colon = true;
        after_colon = true;
        latin_colon = latin_colon || ((last_word_char | 0x20) >= 'a' && (last_word_char | 0x20) <= 'z') || last_word_char == ')';
        name_label_colon = name_label_colon || std::u32string_view(U"명름자당성의람조토인재사록표회행").find(last_word_char) != std::u32string_view::npos;
        person_label_colon = person_label_colon || last_word_char == U'자' || last_word_char == U'인' ||
                             last_word_char == U'분' || last_word_char == ')' ||
                             (last_word_char == U'명' && std::u32string_view(U"자인생아동녀원객사").find(last_word_char2) !=
                                                              std::u32string_view::npos);
      } else if (cp < 0x80) {
        switch (cp) {
          case '@': at_sign = true; break;
          case '(': paren = true; break;
          case '[': bracket = true; break;
          case '<': angle = true; break;
          case '"':
          case '\'': quote = true; break;
          case '-': set_off_dash = set_off_dash || text::is_white_space(before); break;
          default: break;
        }
      } else if (cp == U'＠') {
        at_sign = true;
      } else if (cp == U'\u201C' || cp == U'\u2018') {
        quote = true;
      } else if (cp == U'–' || cp == U'—') {
        set_off_dash = true;
      } else if (may_be_other_digit(cp)) {
        other_digits = true;
      }
      spaced_address_label = spaced_address_label || (ju == 2 && cp == U'소');
      ju = cp == U'주' ? 1 : (ju > 0 && blank) ? 2 : 0;
      if (!blank && after_colon && cp != ':' && cp != U'：') {
        capital_after_colon = capital_after_colon || (cp >= 'A' && cp <= 'Z') || cp == '"';
        after_colon = false;
      }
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

  // Whether a span of `kind` has been found.
  bool holds(std::string_view kind) const {
    return std::any_of(spans_.begin(), spans_.end(), [&](const PiiSpan& p) { return p.kind == kind; });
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
  if (!scan.clues().has(kAccountClue) && !scan.clues().english_account) return;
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

// A name set off after a word: in parentheses ("담당자(홍길동)", "검토 (정민수, 010-…)"), or after a
// dash ("발표 - 이준호", "회계 — 박서연") where the text ends or a sign or number follows it.
const Pattern kNameInParens(R"(\(\s*([가-힣]{2,4})\s*(?=[),/\x{00B7}]))", Dollar::kTextEnd);
const Pattern kNameAfterDash(R"((?<=\S)(?:\s+-\s+|\s*[–—]\s*)([가-힣]{2,4})(?=\s*$|\s*[^가-힣\s]))", Dollar::kTextEnd);

// The word before byte `at`, past blanks: "301호" in "301호 (신사동)".
std::string_view word_before(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::size_t start = end;
  while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\t') --start;
  return text.substr(start, end - start);
}

// Only a full name is set off so; a place ("(신사동)" after a unit number, "- 강남구") is none.
void scan_set_off_name(Scan& scan) {
  const std::string_view text = scan.text();
  const auto take = [&](const regex::Match& m) {
    const std::string_view name = *m.group(1);
    if (titled_name_check(name, true) && !is_region_word(name)) scan.add_view(kName, name, true);
  };
  if (scan.clues().paren) {
    for (const auto& m : kNameInParens.find_all(text)) {
      // Right after a word of Hangul, or one blank after it.
      const std::string_view before = word_before(text, m.start());
      const std::size_t gap = m.start() - (offset_in(text, before) + before.size());
      if (gap <= 1 && before.size() >= kHangulBytes && is_hangul_at(before, before.size() - kHangulBytes) && !has_digit(before)) {
        take(m);
      }
    }
  }
  if (scan.clues().set_off_dash) {
    for (const auto& m : kNameAfterDash.find_all(text)) take(m);
  }
}

// The names of a value in Latin letters: names one after another when each of the pieces between
// commas is one ("Sarah Connor, Tomás Rivera"), else the family name, its comma and the given name
// ("Lee, Min-ji"). Pieces after the names are left ("Kevin Lee, CEO"), and notes in parentheses.
std::vector<std::string_view> latin_names(std::string_view value) {
  std::vector<std::string_view> pieces;
  for (std::size_t pos = 0; pos <= value.size();) {
    const std::size_t end = std::min(value.find_first_of(",;", pos), value.size());
    // A note after a name is none of it ("Julia Roberts (Chair)").
    std::string_view piece = value.substr(pos, end - pos);
    piece = piece.substr(0, piece.find('('));
    pieces.push_back(text::trim(piece));
    pos = end + 1;
  }
  std::vector<std::string_view> names;
  if (pieces.size() >= 2 && text::split_white_space(pieces[0]).size() == 1) {
    const std::string_view both = value.substr(0, offset_in(value, pieces[1]) + pieces[1].size());
    if (latin_name_check(both)) names.push_back(both);
    return names;
  }
  for (const std::string_view piece : pieces) {
    if (!latin_name_check(piece)) break;
    names.push_back(piece);
  }
  return names;
}

// Names after a label that the Hangul rules do not read: in Latin letters, and after an English
// label in Hangul (a full name, or a foreign name of several words).
void scan_foreign_name(Scan& scan) {
  const Clues& clues = scan.clues();
  if (!clues.latin_colon && !clues.capital_after_colon) return;
  for (const auto& m : kForeignNameAfterLabel.find_all(scan.text())) {
    if (const auto latin = m.group(2)) {
      for (const std::string_view name : latin_names(*latin)) scan.add_view(kName, name, true);
      continue;
    }
    if (!m.group(1)) continue;  // a Korean label's Hangul value is the name rules' own
    const std::string_view value = *m.group(3);
    if (const auto name = foreign_name_words(value)) {
      scan.add_view(kName, *name, true);
    } else if (const std::string_view first = text::split_white_space(value).front(); titled_name_check(first, true)) {
      scan.add_view(kName, first, true);
    }
  }
}

// The speaker of a line of a chat export: in brackets before the time in brackets ("[홍길동] [오후
// 3:02] …"), or after a time a chat writes (in brackets, after a date, or after 오전/오후) and before
// a colon ("2024. 3. 1. 오후 3:02, 이영희 : …", "12/03/2024, 21:14 - Anna Kowalski: …").
// A name in Hangul with a title after it at most, or one to four words in Latin letters.
constexpr std::string_view kHangulSpeaker = R"([가-힣]{2,5}(?:\s[가-힣]{1,4})?)";
constexpr std::string_view kLatinSpeaker = R"(\p{Lu}[\p{L}'\x{2019}.\-]*(?:\s+\p{Lu}[\p{L}'\x{2019}.\-]*){0,3})";
const std::string kSpeaker = "(" + std::string(kHangulSpeaker) + "|" + std::string(kLatinSpeaker) + ")";
constexpr std::string_view kClockTime = R"((?:(?:오전|오후)\s?)?\d{1,2}:\d{2}(?::\d{2})?(?:\s?[AaPp]\.?[Mm]\.?)?)";
const Pattern kBracketSpeaker(R"(^\s*\[)" + kSpeaker + R"(\]\s*\[\s*)" + std::string(kClockTime) + R"(\s*\])",
                              Dollar::kTextEnd);
const Pattern kTimedSpeaker(R"((?:\[\s*)" + std::string(kClockTime) + R"(\s*\]|\d[\d./\-]*\d\.?,?\s+)" +
                                std::string(kClockTime) + R"(|(?:오전|오후)\s?\d{1,2}:\d{2})\s*[,\-\x{2013}]?\s*)" +
                                kSpeaker + R"(\s?:(?:\s|$))",
                            Dollar::kTextEnd);
// A line that starts with a full name and a colon ("홍길동: 내일 봐요").
// A list's bullet may stand before it, as minutes write who said what ("- 박미정: …").
const Pattern kLineSpeaker(R"(^(?:[-*\x{2022}\x{00B7}]\s?)?([가-힣]{3,4})\s?:(?:\s|$))", Dollar::kTextEnd);
// Last syllables of the labels a form line starts with ("신청일:", "은행명:", "신청자:", "문의처:"); a
// word ending in a label is one too ("현주소:").
constexpr std::array kFormLabelEnds = std::to_array<std::string_view>({"일", "명", "자", "처"});

// The name of a speaker or of a mail's sender, without a title after it ("김민수 대리"): a full name
// in Hangul or two syllables that start with a surname and are no office, label or title word; or
// a name in Latin letters.
std::optional<std::string_view> speaker_name(std::string_view speaker) {
  const auto words = text::split_white_space(speaker);
  if (words.empty()) return std::nullopt;
  if (!is_hangul_at(words.front(), 0)) return latin_name_check(speaker) ? std::optional(speaker) : std::nullopt;
  const std::string_view name = words.front();
  if (words.size() > 1 && !is_title_word(words[1])) return std::nullopt;
  const bool two = text::code_point_count(name) == 2;
  if (two ? !surname_check(name) || is_ordinary_word(name) || is_label_word(name) || is_title_word(name)
          : !titled_name_check(name, true)) {
    return std::nullopt;
  }
  return name;
}

// The speakers of chat lines. Without a time only a full name is taken, and no word that ends as
// a form's labels do.
void scan_chat_speaker(Scan& scan) {
  const std::string_view text = scan.text();
  const Clues& clues = scan.clues();
  if (clues.clock) {
    for (const Pattern* p : {&kBracketSpeaker, &kTimedSpeaker}) {
      if (p == &kBracketSpeaker && !clues.bracket) continue;
      for (const auto& m : p->find_all(text)) {
        if (const auto name = speaker_name(*m.group(1))) scan.add_view(kName, *name, true);
      }
    }
  }
  // The colon stands within the first four syllables and a blank.
  constexpr std::size_t kSpeakerHead = 4 * kHangulBytes + 1 + 4;  // and a bullet
  if (!clues.colon || clues.first_colon > kSpeakerHead) return;
  if (const auto m = kLineSpeaker.find(text)) {
    const std::string_view name = *m->group(1);
    const bool form_label = std::any_of(kFormLabelEnds.begin(), kFormLabelEnds.end(),
                                        [&](std::string_view end) { return name.ends_with(end); }) ||
                            is_label_word(name.substr(name.size() - 2 * kHangulBytes));  // "현주소"
    // "추천인: 정우성": a name after the colon makes a word ending as a person's label one.
    const std::size_t value = text.find_first_not_of(' ', m->end());
    const bool labelled = (name.ends_with("인") || name.ends_with("자")) && value != std::string_view::npos &&
                          scan.overlaps(scan.chars(value), scan.chars(value) + 1);
    if (!form_label && !labelled && !is_label_word(name) && titled_name_check(name, true)) scan.add_view(kName, name, true);
  }
}

// The name a mail shows before an address in angle brackets ("From: 홍길동 <hong@example.com>",
// "\"Lee, Min-ji\" <mj@example.com>").
const Pattern kMailDisplayName(R"re((?<![^\s:,;"])"?()re" + std::string(kHangulSpeaker) +
                                   R"(|\p{Lu}[\p{L}'\x{2019}.\-]*,\s+\p{Lu}[\p{L}'\x{2019}.\-]*|)" +
                                   std::string(kLatinSpeaker) + R"re()"?\s*<\s*[A-Za-z0-9._%+-]+\s?[@＠])re",
                               Dollar::kTextEnd);

void scan_mail_name(Scan& scan) {
  if (!scan.clues().at_sign || !scan.clues().angle) return;
  for (const auto& m : kMailDisplayName.find_all(scan.text())) {
    if (const auto name = speaker_name(*m.group(1))) scan.add_view(kName, *name, true);
  }
}

// A party of a contract, named and then called by a defined word: "홍길동(이하 "임차인"이라 한다)", or
// in Latin letters at the start of a text or after "between", "and" or a comma: "John Doe (the
// "Tenant")".
const Pattern kDefinedParty(R"((?<![가-힣])([가-힣]{2,4})\s?\(\s*이하\s)", Dollar::kTextEnd);
const Pattern kDefinedLatinParty(R"re((?:^|(?i:\bbetween|\band)\s+|,\s*)()re" + std::string(kLatinSpeaker) +
                                     R"re()\s*\(\s*(?i:the\s+)?["\x{201C}'\x{2018}])re",
                                 Dollar::kTextEnd);

// A party of a contract written at the start of a line by its letter and a colon ("을: 박서윤",
// "갑(임대인): 이정훈"); a company there ("갑: 주식회사 …") is none.
const Pattern kLetteredParty(R"(^\s*[갑을병정]\s*(?:\([^)\n]{1,8}\))?\s*[:：]\s*([가-힣]{2,4})(?![가-힣]))", Dollar::kTextEnd);

void scan_defined_party(Scan& scan) {
  if (scan.clues().colon && scan.clues().first_colon <= 4 * kHangulBytes + 24) {
    if (const auto m = kLetteredParty.find(scan.text()); m && titled_name_check(*m->group(1), true)) {
      scan.add_view(kName, *m->group(1), true);
    }
  }
  if (!scan.clues().paren) return;
  if (scan.clues().has(kPartyClue)) {
    for (const auto& m : kDefinedParty.find_all(scan.text())) {
      if (titled_name_check(*m.group(1), true)) scan.add_view(kName, *m.group(1), true);
    }
  }
  if (!scan.clues().latin_capital || !scan.clues().quote) return;
  for (const auto& m : kDefinedLatinParty.find_all(scan.text())) {
    if (latin_name_check(*m.group(1))) scan.add_view(kName, *m.group(1), true);
  }
}

// A writer who gives their name: after a greeting, "저는" or a team ("안녕하세요, 영업팀 김민수입니다",
// "저는 이서연입니다"); and the person a letter greets in Latin letters ("Hi Jisoo,", "Dear Mr.
// Thompson,").
constexpr std::string_view kIntroEnd = "입니다";
constexpr auto kTeamEnds = std::to_array<std::string_view>({"팀", "부", "과", "실", "센터", "본부"});
const Pattern kNameGreeted(R"(^\s*(?:Hi|Hello|Hey|Dear)\s+(?:(?:Mr|Ms|Mrs|Miss|Dr|Prof)\.?\s+)?()" +
                               std::string(kLatinSpeaker) + R"()\s*[,!:])",
                           Dollar::kTextEnd);

// Whether the text before a name introduces it: a greeting, "저는" or a team, then blanks.
bool introduces(std::string_view before) {
  const std::size_t words_end = before.find_last_not_of(' ');
  if (words_end == std::string_view::npos || words_end + 1 == before.size()) return false;
  std::string_view word = before.substr(0, words_end + 1);
  word = word.substr(word.find_last_of(' ') == std::string_view::npos ? 0 : word.find_last_of(' ') + 1);
  if (word == "저는") return true;
  const std::string_view greeting = word.substr(0, word.find_last_not_of(",.!") + 1);
  if (greeting == "안녕하세요" || greeting == "안녕하십니까") return true;
  return std::any_of(kTeamEnds.begin(), kTeamEnds.end(),
                     [&](std::string_view end) { return word.size() > end.size() && word.ends_with(end); });
}

// Looked for from each "입니다" back, so a text that holds it often costs no pattern search.
void scan_introduced_name(Scan& scan) {
  const std::string_view text = scan.text();
  for (std::size_t at = text.find(kIntroEnd); at != std::string_view::npos; at = text.find(kIntroEnd, at + 1)) {
    const std::size_t end = at > 0 && text[at - 1] == ' ' ? at - 1 : at;
    std::size_t start = end;
    while (start >= kHangulBytes && is_hangul_at(text, start - kHangulBytes)) start -= kHangulBytes;
    const std::string_view name = text.substr(start, end - start);
    if (name.size() < 2 * kHangulBytes) continue;
    if (introduces(text.substr(0, start)) && titled_name_check(name, true)) scan.add_view(kName, name, true);
  }
}

// A name in Latin letters with a Korean honorific after it ("Carlos Silva 님의"), and one a chat
// message calls with "@" ("@Jenny").
const Pattern kLatinNameHonorific(R"((?<![\p{L}])()" + std::string(kLatinSpeaker) +
                                      R"()\s?(?:님|씨)(?=[^가-힣]|께|에게|의|은|는|이|가|을|를|과|와|도|$))",
                                  Dollar::kTextEnd);
const Pattern kNameMentioned(R"((?<![\w.@])@(\p{Lu}[\p{L}'\x{2019}\-]*[\p{L}](?:\s\p{Lu}[\p{L}'\x{2019}\-]*[\p{L}])?|[가-힣]{2,4})(?![\w@.]))",
                             Dollar::kTextEnd);

void scan_called_name(Scan& scan) {
  const Clues& clues = scan.clues();
  if (clues.latin_capital && clues.has(kHonorificClue)) {
    for (const auto& m : kLatinNameHonorific.find_all(scan.text())) {
      if (latin_name_check(*m.group(1), 1)) scan.add_view(kName, *m.group(1), true);
    }
  }
  if (!clues.at_sign) return;
  for (const auto& m : kNameMentioned.find_all(scan.text())) {
    const std::string_view name = *m.group(1);
    if (is_hangul_at(name, 0) ? titled_name_check(name, true) : latin_name_check(name, 1)) scan.add_view(kName, name, true);
  }
}

// A name in Latin letters after a verb of what people do at meetings and with papers and "by"
// ("chaired by Daniel Okafor", "presented by Priya Nair"): two words at least, so "by Friday"
// stays; carriers and services ("delivered by DHL Express") follow other verbs.
const Pattern kNameAfterBy(R"((?<![\p{L}])(?i:chaired|presented|prepared|written|reviewed|approved|signed|led|)"
                           R"(hosted|facilitated|moderated|recorded|taken|submitted|requested|proposed|raised|)"
                           R"(reported|seconded)\s+by\s+()" + std::string(kLatinSpeaker) + ")",
                           Dollar::kTextEnd);

void scan_agent_name(Scan& scan) {
  if (!scan.clues().latin_capital || scan.text().find(" by ") == std::string_view::npos) return;
  for (const auto& m : kNameAfterBy.find_all(scan.text())) {
    std::string_view name = *m.group(1);
    if (name.ends_with('.') && !name.ends_with(" Jr.")) name.remove_suffix(1);  // the sentence's full stop
    if (latin_name_check(name, 2)) scan.add_view(kName, name, true);
  }
}

// A full name leading a row that holds a telephone number or an e-mail address: the first cell
// with Hangul in it, alone between "/", "|", tabs or commas, after codes or numbers at most, in a row
// of three cells or more ("2,윤아름,010-…,2024-01-03"), after a list number or a bullet ("1. 김하늘 /
// 010-…"), or with the number in parentheses after it ("이서연 (010-…)"). A place or a unit there
// ("장안동 / 010-…", "오시는 길 / 강남역 / 02-…") is none.
constexpr std::string_view kRowSeparators = "/|\t,";
constexpr auto kPlaceEnds = std::to_array<std::string_view>({"역", "점", "층", "관", "반", "팀", "과", "실"});

// Whether the text holds a telephone number or an e-mail address, found or, where those kinds are
// not looked for, matched.
bool holds_contact(const Scan& scan) {
  if (scan.holds(kPhone) || scan.holds(kEmail)) return true;
  const Clues& clues = scan.clues();
  if (!scan.enabled(kPhone) && ((clues.mobile && kMobile.find(scan.text())) || (clues.landline && kLandline.find(scan.text())))) {
    return true;
  }
  return !scan.enabled(kEmail) && clues.at_sign && kEmailAddress.find(scan.text());
}

// The list number ("1.", "2)") or the bullet a cell opens with, as bytes.
std::size_t list_mark(std::string_view cell) {
  std::size_t digits = 0;
  while (digits < cell.size() && is_ascii_digit(cell[digits])) ++digits;
  if (digits > 0 && digits < cell.size() && (cell[digits] == '.' || cell[digits] == ')')) return digits + 1;
  if (cell.starts_with("-") || cell.starts_with("*")) return 1;
  if (cell.starts_with("\u2022")) return std::string_view("\u2022").size();
  if (cell.starts_with("\u00B7")) return std::string_view("\u00B7").size();
  return 0;
}

void scan_row_name(Scan& scan) {
  if (!holds_contact(scan)) return;
  // The cell is found from the first syllable (a lead byte of U+AC00..U+D7A3), and only a short one
  // is read on: a sentence is no such row, whatever its length.
  constexpr std::size_t kLongestCell = 48;  // bytes: a name, blanks and a number in parentheses
  const std::string_view text = scan.text();
  const auto lead = std::find_if(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0xEA && static_cast<unsigned char>(c) <= 0xED;
  });
  if (lead == text.end()) return;
  const auto at = static_cast<std::size_t>(lead - text.begin());
  const std::size_t before = text.find_last_of(kRowSeparators, at);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t end = std::min(text.substr(at, kLongestCell).find_first_of(kRowSeparators), text.size() - at) + at;
  if (end - at >= kLongestCell) return;
  std::string_view cell = text::trim(text.substr(start, end - start));
  const std::size_t paren = cell.find('(');
  const std::string_view inside = paren == std::string_view::npos ? std::string_view() : text::trim(cell.substr(paren + 1));
  const bool contact_after = !inside.empty() && (is_ascii_digit(inside.front()) || inside.find('@') != std::string_view::npos);
  cell = text::trim(cell.substr(0, paren));
  const std::size_t mark = list_mark(cell);
  cell = text::trim(cell.substr(mark));
  const std::size_t n = cell.size() / kHangulBytes;
  if (n < 2 || n > 4 || cell.size() % kHangulBytes != 0) return;
  for (std::size_t k = 0; k < cell.size(); k += kHangulBytes) {
    if (!is_hangul_at(cell, k)) return;
  }
  if (std::any_of(kPlaceEnds.begin(), kPlaceEnds.end(), [&](std::string_view e) { return cell.ends_with(e); })) return;
  if (mark == 0 && !contact_after) {
    // Three cells at least: two separators.
    const std::size_t first = text.find_first_of(kRowSeparators);
    if (first == std::string_view::npos || text.find_first_of(kRowSeparators, first + 1) == std::string_view::npos) return;
  }
  if (titled_name_check(cell, true) && !is_region_word(cell)) scan.add_view(kName, cell, true);
}

void scan_letter_name(Scan& scan) {
  if (scan.clues().has(kIntroClue)) scan_introduced_name(scan);
  const std::size_t first = scan.text().find_first_not_of(" \t");
  if (first == std::string_view::npos || (scan.text()[first] != 'H' && scan.text()[first] != 'D')) return;
  if (const auto m = kNameGreeted.find(scan.text()); m && latin_name_check(*m->group(1), 1)) {
    scan.add_view(kName, *m->group(1), true);
  }
}

// A letter's signature: only a full name signs, so "손해 배상", "안내 드림" stay.
void scan_closing_name(Scan& scan) {
  if (!scan.clues().has(kClosingClue)) return;
  if (const auto m = kNameBeforeClosing.find(scan.text()); m && titled_name_check(*m->group(1), true)) {
    scan.add_view(kName, *m->group(1), true);
  }
}

// A pupil after the class ("3학년 2반 이서준") and the dead a notice mourns ("故 김철수", "고 이영호 님").
const Pattern kNameAfterClass(R"((?<![\d])\d{1,2}\s?반\s+([가-힣]{2,4})(?![가-힣]))", Dollar::kTextEnd);
const Pattern kNameMourned(R"((?:故|(?<![가-힣])고(?=\s[가-힣]{2,4}\s?님))\s?([가-힣]{2,4})(?![가-힣]))", Dollar::kTextEnd);

void scan_class_or_mourned_name(Scan& scan) {
  const std::string_view text = scan.text();
  if (scan.clues().has(kClassClue) && scan.clues().ascii_digits > 0) {
    for (const auto& m : kNameAfterClass.find_all(text)) {
      if (titled_name_check(*m.group(1), true)) scan.add_view(kName, *m.group(1), true);
    }
  }
  if (!scan.clues().has(kHonorificClue) && text.find("故") == std::string_view::npos) return;
  for (const auto& m : kNameMourned.find_all(text)) {
    if (titled_name_check(*m.group(1), true)) scan.add_view(kName, *m.group(1), true);
  }
}

// A name signing beside its seal or signature mark ("김영수 (서명)", "박미정(인)"): only a full name, so
// "대표 (인)" and "신청인 (서명)" stay.
constexpr auto kSealMarks = std::to_array<std::string_view>({"(서명)", "(인)", "(날인)", "(사인)", "(印)"});

void scan_sealed_name(Scan& scan) {
  const std::string_view text = scan.text();
  if (!scan.clues().paren) return;
  for (std::size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1)) {
    const std::string_view rest = text.substr(at);
    if (std::none_of(kSealMarks.begin(), kSealMarks.end(), [&](std::string_view m) { return rest.starts_with(m); })) continue;
    const std::size_t end = at > 0 && text[at - 1] == ' ' ? at - 1 : at;
    std::size_t start = end;
    while (start >= kHangulBytes && is_hangul_at(text, start - kHangulBytes)) start -= kHangulBytes;
    if (start > 0 && std::string_view(" \t:)").find(text[start - 1]) == std::string_view::npos) continue;
    const std::string_view name = text.substr(start, end - start);
    if (titled_name_check(name, true)) scan.add_view(kName, name, true);
  }
}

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
  if (scan.enabled(kName)) {
    scan_foreign_name(scan);  // first: a name of several words wins over its first word
    scan_name(scan);
    scan_closing_name(scan);
    scan_sealed_name(scan);
    scan_class_or_mourned_name(scan);
    scan_set_off_name(scan);
    scan_chat_speaker(scan);
    scan_mail_name(scan);
    scan_defined_party(scan);
    scan_letter_name(scan);
    scan_called_name(scan);
    scan_agent_name(scan);
    scan_row_name(scan);
  }
  if (scan.enabled(kAddress)) scan_address(scan);
  return std::move(scan).take();
}

}  // namespace velmora::pii
