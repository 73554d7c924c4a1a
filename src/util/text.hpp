#pragma once
// UTF-8 helpers. Text is std::string holding UTF-8; these functions never throw on bad bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::text {

// The paths past ASCII of the inline functions below.
namespace detail {
// No character: what decode_multibyte gives for bad input (one byte long).
inline constexpr char32_t kNoCodePoint = 0xFFFFFFFF;
struct Decoded {
  char32_t cp;
  std::uint32_t bytes;
};
// The character that starts at byte `pos` of `s`, which is no ASCII byte.
Decoded decode_multibyte(std::string_view s, std::size_t pos);
void append_multibyte_utf8(std::string& out, char32_t cp);
bool is_white_space_beyond_ascii(char32_t cp);
}  // namespace detail

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Decodes the code point at `pos` and advances `pos`; nullopt (and one byte skipped) on bad input.
// ASCII, most of what is scanned, is decoded here without a call.
inline std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  char32_t cp = b0;
  if (b0 < 0x80) {
    ++pos;
  } else {
    const detail::Decoded d = detail::decode_multibyte(s, pos);
    cp = d.cp;
    pos += d.bytes;
  }
  // One place builds the result, and `pos` is not handed to the call, so both stay in registers
  // where this is inlined.
  if (cp == detail::kNoCodePoint) return std::nullopt;
  return cp;
}

// Appends the UTF-8 form of `cp`.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    detail::append_multibyte_utf8(out, cp);
  }
}

// UTF-16 code units as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Characters that change how the text around them shows rather than showing themselves: the C0 and
// C1 controls, DEL, the line and paragraph separators, and the bidirectional marks, embeddings,
// overrides and isolates (a right-to-left override can make "gpj.exe" read as "exe.jpg").
bool is_display_control(char32_t cp);

// `s` as one line that shows as it reads: each display control written as an escape ("\n", "\r",
// "\t", "\x1B", "\u202E") and each byte of invalid UTF-8 as "\xNN"; everything else unchanged.
std::string escape_display_controls(std::string_view s);

// The Unicode White_Space property (25 code points).
inline bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  return detail::is_white_space_beyond_ascii(cp);
}

// Unicode Alphabetic or Numeric (general category N): letters of every script, Hangul syllables
// and jamo, digits, circled and Roman numerals. Invalid code points are neither.
bool is_alphanumeric(char32_t cp);

// An unsigned decimal number: an optional single '+' and then digits only, fitting 64 bits.
// Anything else (empty, a lone sign, '-', other characters, overflow) gives nothing.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view s);

// Removes White_Space code points from both ends.
std::string_view trim(std::string_view s);
// Removes White_Space code points from the end only (scanning back from it; an invalid byte there
// stops the scan).
std::string_view trim_end(std::string_view s);

// Number of code points (invalid bytes count one each).
std::size_t code_point_count(std::string_view s);

// The first `n` code points of `s` (invalid bytes count one each).
std::string_view first_code_points(std::string_view s, std::size_t n);

// Replaces invalid sequences with U+FFFD.
std::string to_valid_utf8(std::string_view s);

// The Unicode Alphabetic property: letters of any script (Hangul syllables included), not digits or
// marks of punctuation.
bool is_alphabetic(char32_t cp);
// True when some code point of `s` is Alphabetic.
bool has_alphabetic(std::string_view s);

// Unicode general category P (connector, dash, open, close, initial, final or other punctuation).
bool is_punctuation(char32_t cp);

// A precomposed Hangul syllable, U+AC00 to U+D7A3.
bool is_hangul_syllable(char32_t cp);

// A CJK ideograph (the unified blocks, extension A and beyond, and the compatibility block): what a
// recogniser without Hangul makes of a Korean word.
bool is_cjk_ideograph(char32_t cp);

// The runs of `s` between White_Space code points, in order (none for a blank text).
std::vector<std::string_view> split_white_space(std::string_view s);

// The lines of `s`, split at each '\n' (a final '\n' ends the last line; '\r' is kept).
std::vector<std::string_view> split_lines(std::string_view s);

// A copy without any White_Space code point.
std::string strip_spaces(std::string_view s);

// The NFKC form: compatibility characters become their plain forms (full-width "，" and "５" become
// "," and "5", "㈜" becomes "(주)"). Text without any byte above 0x7F comes back as it is; bad bytes
// become U+FFFD.
std::string nfkc(std::string_view s);

// The ASCII digits "0" to "9" of `s`, in order.
std::string digits_only(std::string_view s);

// A business registration number: ten ASCII digits anywhere in `s` become "NNN-NN-NNNNN"; any
// other text comes back trimmed.
std::string biz_no_digits(std::string_view s);

// The Luhn check of a run of ASCII digits: from the right, every second digit doubled (less 9 when
// above 9); the sum divisible by 10.
bool luhn_ok(std::string_view digits);

// Every occurrence of `pattern` (plain text, not empty), found left to right without overlap,
// replaced by `replacement`.
std::string replace_all(std::string_view s, std::string_view pattern, std::string_view replacement);

}  // namespace velmora::text
