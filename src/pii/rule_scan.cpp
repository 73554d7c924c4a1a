// pii_rule_scan: the rules in their fixed order over one text, and the clues one pass over it finds
// first. Each pattern is compiled once, on first use, and shared by every thread; matching keeps its
// scratch per call. The rule families live one a file (rule_numbers, rule_name_*, rule_address).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "pii/rule_scan_parts.hpp"
#include "pii/rules.hpp"
#include "util/ascii.hpp"
#include "util/text.hpp"

namespace velmora::pii::detail {

namespace {

constexpr char32_t kFirstSyllable = 0xAC00;
constexpr std::size_t kSyllableCount = 11172;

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

}  // namespace

Clues::Clues(std::string_view s) {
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

}  // namespace velmora::pii::detail

namespace velmora::pii {

std::vector<PiiSpan> pii_rule_scan(std::string_view text, const MaskOptions& options) {
  using namespace detail;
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
