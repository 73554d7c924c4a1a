/*
 * Estimates tokens by counting wide East Asian characters one each and other visible characters
 * four to a token, rounded up; white space is free. Two wide and five other characters give 2 + (5
 * + 3) / 4 = 4.
 */
#include "hwp/hwp.hpp"
#include "util/text.hpp"

namespace velmora::hwp {
namespace {

bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

}  // namespace

void TokenCount::add(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII, most of many texts, without decoding: its White_Space is tab to carriage return and space.
    if (const auto byte = static_cast<unsigned char>(text[pos]); byte < 0x80) {
      if (byte != ' ' && (byte < '\t' || byte > '\r')) ++other;
      ++pos;
      continue;
    }
    // Undecodable bytes become U+FFFD, which lies outside the wide ranges and counts as other.
    const char32_t c = text::next_code_point(text, pos).value_or(U'\uFFFD');
    if (is_wide(c)) {
      ++wide;
    } else if (!text::is_white_space(c)) {
      ++other;
    }
  }
}

std::uint64_t token_estimate(std::string_view text) {
  TokenCount count;
  count.add(text);
  return count.total();
}

}  // namespace velmora::hwp
