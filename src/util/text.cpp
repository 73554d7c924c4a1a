/*
 * Scans and rewrites UTF-8 by byte position. The decoding loops hand a position to
 * next_code_point, which moves it past one character or one invalid byte, so they reach the end on
 * bad input too. ASCII is settled inline, and the detail functions here take the longer forms.
 * Functions that return a string_view give slices of the caller's text, which must outlive them.
 * The one shared object is a constant regex pattern behind the two alphabetic tests.
 */
#include "util/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "util/regex.hpp"

namespace velmora::text {

// The lead byte gives the length, its own payload bits and the smallest value that length may
// carry; each continuation byte then adds six bits. For EA B0 80, cp goes from 0x0A to 0x2B0 to
// 0xAC00. Bad input reports one byte, so the caller resumes at the very next one.
detail::Decoded detail::decode_multibyte(std::string_view s, std::size_t pos) {
  constexpr Decoded kBad{kNoCodePoint, 1};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  std::uint32_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kBad;
  }
  // A sequence cut off by the end of the text is bad input; this test also keeps the reads below
  // inside `s`.
  if (pos + len > s.size()) return kBad;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return kBad;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 has a valid shape but decodes to 0, below the 0x80
  // that two bytes must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBad;
  return {cp, len};
}

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Markup and Latin text are mostly ASCII: step over eight such bytes at a time.
    if (s.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + pos, sizeof word);
      // The mask picks the top bit of each byte, so zero means eight ASCII bytes, whatever the
      // machine's byte order. Otherwise one character is decoded and the block test is tried again
      // from there.
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        continue;
      }
    }
    if (!next_code_point(s, pos)) return false;
  }
  return true;
}

// Expects a value of 0x80 or more, since append_utf8 writes ASCII itself. The lead byte takes the
// top bits and each later byte six more: U+00E9 becomes C3 A9.
void detail::append_multibyte_utf8(std::string& out, char32_t cp) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // Each half carries ten bits, and `++i` consumes the low one so that the loop does not meet
      // it again. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

bool is_display_control(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case 0x061C: case 0x200E: case 0x200F: case 0x2028: case 0x2029:
      return true;
    default:
      return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
  }
}

std::string escape_display_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    const auto cp = next_code_point(s, pos);
    if (!cp) {
      // The decoder has already stepped over the bad byte, so it is read back through `at`.
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[at]));
    } else if (!is_display_control(*cp)) {
      out.append(s.substr(at, pos - at));
    } else if (*cp == '\n') {
      out += "\\n";
    } else if (*cp == '\r') {
      out += "\\r";
    } else if (*cp == '\t') {
      out += "\\t";
    } else if (*cp < 0x80) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(*cp));
    } else {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(*cp));
    }
  }
  return out;
}

bool detail::is_white_space_beyond_ascii(char32_t cp) {
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_end(std::string_view line) {
  while (!line.empty()) {
    const auto last = static_cast<unsigned char>(line.back());
    if (last < 0x80) {
      if (!is_white_space(last)) break;
      line.remove_suffix(1);
      continue;
    }
    // Steps back over continuation bytes to the lead byte, so a blank of several bytes, such as E3
    // 80 80 (U+3000), is removed whole.
    std::size_t start = line.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const auto cp = next_code_point(line, pos);
    if (!cp || !is_white_space(*cp)) break;
    line.remove_suffix(line.size() - start);
  }
  return line;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    const auto cp = next_code_point(s, next);
    if (!cp || !is_white_space(*cp)) break;
    // Moves only past a confirmed blank. In an all-blank text `begin` reaches the end, the
    // backward loop does not run and the result is empty.
    begin = next;
  }
  // The end, scanning back. Every byte that is no continuation byte starts a code point as a
  // forward scan reads them, so the last code point starts at the last such byte; it counts as
  // one only when it reads as valid up to the end (a stray continuation byte is a character of
  // its own, never a blank).
  std::size_t end = s.size();
  while (end > begin) {
    const auto last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) {
      if (!is_white_space(last)) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const auto cp = next_code_point(s.substr(0, end), pos);
    // In C2 A0 80 the walk back stops at C2, but decoding ends after two bytes while `end` is 3,
    // so the stray last byte stops the trimming.
    if (!cp || pos != end || !is_white_space(*cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) next_code_point(s, pos);
  return n;
}

std::string_view first_code_points(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  // An `n` beyond the length of the text gives the whole text, and the cut never falls inside a
  // valid character.
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) next_code_point(s, pos);
  return s.substr(0, pos);
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto cp = next_code_point(s, pos);
    // Each bad byte gets its own U+FFFD, so a truncated E3 80 becomes two of them and the result
    // can be longer than the input.
    append_utf8(out, cp ? *cp : U'\uFFFD');
  }
  return out;
}

namespace {
// Constructed during static initialisation, so initialisers in other source files must not call
// is_alphabetic or has_alphabetic: the pattern may not exist yet.
const regex::Pattern kAlphabetic(R"(\p{Alphabetic})");
}  // namespace

// ASCII and Hangul syllables are answered by range, which spares them the temporary string and the
// regex search.
bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  if (is_hangul_syllable(cp)) return true;
  std::string one;
  append_utf8(one, cp);
  return kAlphabetic.contains(one);
}

bool has_alphabetic(std::string_view s) { return kAlphabetic.contains(s); }

bool is_hangul_syllable(char32_t cp) { return cp >= 0xAC00 && cp <= 0xD7A3; }

bool is_cjk_ideograph(char32_t cp) {
  return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0x20000 && cp <= 0x2FA1F);
}

// Symbols are a different category, so "+" and "$" give false here.
bool is_punctuation(char32_t cp) { return u_ispunct(static_cast<UChar32>(cp)) != 0; }

std::string nfkc(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(s);  // ASCII is its own NFKC form
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = icu::Normalizer2::getNFKCInstance(status);
  // Any ICU failure gives back the input unchanged, so callers cannot tell a failed normalisation
  // from text that was already normal.
  if (U_FAILURE(status) || form == nullptr) return std::string(s);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  const icu::UnicodeString normal = form->normalize(source, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

std::string strip_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto byte = static_cast<unsigned char>(s[pos]);
    if (byte < 0x80) {  // most of the text: no decoding needed
      if (!is_white_space(byte)) out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    // Blanks past ASCII start with one of these bytes, which never stand inside another code
    // point; any other byte is kept whatever it belongs to.
    if (byte != 0xC2 && byte != 0xE1 && byte != 0xE2 && byte != 0xE3) {
      out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    // C2 leads U+0085 and U+00A0, E1 leads U+1680, E2 the blanks from U+2000 to U+205F, and E3
    // U+3000. A blank added to is_white_space_beyond_ascii needs its lead byte in the test above
    // as well.
    const std::size_t start = pos;
    const auto cp = next_code_point(s, pos);
    if (!cp || !is_white_space(*cp)) out.append(s.substr(start, pos - start));
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    // Without a further '\n', find gives npos, which min turns into the end of the text. "a\n\nb"
    // yields "a", "" and "b"; an empty text yields no line.
    const std::size_t end = std::min(s.find('\n', start), s.size());
    lines.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < s.size()) {
    const std::size_t here = pos;
    const auto cp = next_code_point(s, pos);
    // An invalid byte is not blank, so it starts or continues a token. `start` is npos while the
    // scan is between tokens.
    const bool blank = cp && is_white_space(*cp);
    if (blank && start != std::string_view::npos) {
      tokens.push_back(s.substr(start, here - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = here;
    }
  }
  // A token that runs to the end of the text meets no blank to close it, so it is added here.
  if (start != std::string_view::npos) tokens.push_back(s.substr(start));
  return tokens;
}

// The characters are not checked, so the caller must pass digits only; an empty run sums to 0 and
// passes. Taking 9 off equals adding the two digits: 7 doubles to 14 and counts as 5. "18" passes,
// as 8 + 2 = 10.
bool luhn_ok(std::string_view digits) {
  int sum = 0;
  bool doubled = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (doubled) {
      d *= 2;
      if (d >= 10) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

std::string digits_only(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string biz_no_digits(std::string_view s) {
  const std::string digits = digits_only(s);
  // Digits are counted over the whole text: "123 45 67890" becomes "123-45-67890", while one extra
  // digit anywhere leaves the text merely trimmed.
  if (digits.size() != 10) return std::string(trim(s));
  return digits.substr(0, 3) + "-" + digits.substr(3, 2) + "-" + digits.substr(5);
}

std::string replace_all(std::string_view s, std::string_view pattern, std::string_view replacement) {
  // An empty pattern would match at `pos` without moving it, and the loop below would never end.
  if (pattern.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = s.find(pattern, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(replacement);
    // Resuming after the hit means inserted text is not searched again: "aaa" with "aa" replaced
    // by "b" gives "ba".
    pos = hit + pattern.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  // from_chars alone would accept "12x" and stop at the "x", so all characters are checked first.
  // A second '+' fails here too.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // What still fails here is overflow, from 18446744073709551616 upwards.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace velmora::text
