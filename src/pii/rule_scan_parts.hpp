#pragma once
// What the rule families of pii_rule_scan share: the clues one pass over a text finds, the scan that
// gathers the spans, and the families themselves, run in their order by pii_rule_scan.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pii/rules.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::pii::detail {

// The labels a name follows.
constexpr std::string_view kNameLabels =
    R"(성\s*명|성\s*함|이\s*름|신청인|보호자|대표자|환자\s*명|수신인|수령인|받는\s*분|예금주|성명\(한글\)|담\s*당\s*자|)"
    R"(담당\s*(?:과장|팀장|국장|실장|계장)|작\s*성\s*자|기\s*안\s*자|검\s*토\s*자|결\s*재\s*자)";
// Which of NAME_TITLE_WORDS a text holds, by their place in it.
using TitleSet = std::array<std::uint64_t, 2>;
constexpr std::size_t kMaxTitles = 128;

// The title words as one group of alternatives, the longest first so that "대표이사" is not read
// as "대표"; with `present`, only those words, in the same order.
std::string title_group(const TitleSet* present = nullptr);

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

inline bool has_digit(std::string_view s) { return s.find_first_of("0123456789") != std::string_view::npos; }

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

constexpr std::size_t kHangulBytes = 3;  // of a syllable in UTF-8
constexpr std::uint32_t kNoChar = 0xFFFFFFFF;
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

  explicit Clues(std::string_view s);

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

// The word before byte `at`, past blanks: "301호" in "301호 (신사동)".
inline std::string_view word_before(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::size_t start = end;
  while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\t') --start;
  return text.substr(start, end - start);
}

inline bool is_hangul_at(std::string_view s, std::size_t byte) {
  std::size_t pos = byte;
  const auto cp = text::next_code_point(s, pos);
  return cp && text::is_hangul_syllable(*cp);
}

// The telephone and e-mail patterns, which the row rule also asks whether a text holds.
extern const regex::Pattern kMobile;
extern const regex::Pattern kLandline;
extern const regex::Pattern kEmailAddress;

// The number rules (rule_numbers.cpp).
void scan_rrn(Scan& scan);
void scan_card(Scan& scan);
void scan_phone(Scan& scan);
void scan_email(Scan& scan);
void scan_license(Scan& scan);
void scan_passport(Scan& scan);
void scan_account(Scan& scan);

// The name rules: by labels and titles (rule_name_titles.cpp), of rows and signatures
// (rule_name_rows.cpp), of running text (rule_name_mentions.cpp).
void scan_name(Scan& scan);
void scan_row_name(Scan& scan);
void scan_closing_name(Scan& scan);
void scan_sealed_name(Scan& scan);
void scan_class_or_mourned_name(Scan& scan);
void scan_set_off_name(Scan& scan);
void scan_foreign_name(Scan& scan);
void scan_chat_speaker(Scan& scan);
void scan_mail_name(Scan& scan);
void scan_defined_party(Scan& scan);
void scan_letter_name(Scan& scan);
void scan_called_name(Scan& scan);
void scan_agent_name(Scan& scan);

// The address rule (rule_address.cpp).
void scan_address(Scan& scan);

}  // namespace velmora::pii::detail
