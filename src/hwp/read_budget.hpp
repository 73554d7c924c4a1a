#pragma once
// What reading one document may take (the limits are in doc_text.hpp), counted down as it is read.
#include <cstdint>
#include <string_view>

#include "hwp/doc_text.hpp"
#include "util/text.hpp"

namespace velmora::hwp::detail {

struct ReadBudget {
  std::uint64_t body_bytes = kMaxSectionBytes;
  std::uint64_t characters = kMaxCharacters;
  std::uint64_t paragraphs = kMaxParagraphs;

  // Takes `n` from `left`; false, taking nothing, when fewer are left.
  static bool take(std::uint64_t& left, std::uint64_t n) {
    if (n > left) return false;
    left -= n;
    return true;
  }
  // A paragraph holding the characters of `utf8`.
  bool take_paragraph(std::string_view utf8) {
    return take(paragraphs, 1) && take(characters, text::code_point_count(utf8));
  }
};

// The elements and attributes a parser would build for `xml`, counted from its bytes ('<' and '='),
// a bound that holds for any markup: the parser is not started on a part over kMaxMarkup.
inline std::uint64_t markup_count(std::string_view xml) {
  std::uint64_t n = 0;
  for (const char c : xml) n += static_cast<std::uint64_t>(c == '<') + static_cast<std::uint64_t>(c == '=');
  return n;
}

}  // namespace velmora::hwp::detail
