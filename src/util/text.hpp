#pragma once
// UTF-8 helpers. Text is std::string holding UTF-8; these functions never throw on bad bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::text {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Decodes the code point at `pos` and advances `pos`; nullopt (and one byte skipped) on bad input.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of `cp`.
void append_utf8(std::string& out, char32_t cp);

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t cp);

// Unicode Alphabetic or Numeric (general category N): letters of every script, Hangul syllables
// and jamo, digits, circled and Roman numerals. Invalid code points are neither.
bool is_alphanumeric(char32_t cp);

// An unsigned decimal number: an optional single '+' and then digits only, fitting 64 bits.
// Anything else (empty, a lone sign, '-', other characters, overflow) gives nothing.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view s);

// Removes White_Space code points from both ends.
std::string_view trim(std::string_view s);

// Number of code points (invalid bytes count one each).
std::size_t code_point_count(std::string_view s);

// The first `n` code points of `s` (invalid bytes count one each).
std::string_view first_code_points(std::string_view s, std::size_t n);

// Replaces invalid sequences with U+FFFD.
std::string to_valid_utf8(std::string_view s);

}  // namespace velmora::text
