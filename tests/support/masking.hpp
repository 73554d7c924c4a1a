/*
 * Turns chosen character positions, or secret texts, into position lists and starred texts, one of
 * each per paragraph. masks_of searches the paragraphs and passes what it finds to masks_at, which
 * builds the result. Positions count code points, not UTF-8 bytes, since both decode through
 * chars_of.
 */
#pragma once
// What the masking feature hands the rewriters, computed here from chosen positions or texts.
#include <string>
#include <string_view>
#include <vector>

#include "mask_doc/mask_doc.hpp"
#include "util/text.hpp"

namespace velmora::testing {

struct Masks {
  mask_doc::MaskedPositions positions;
  std::vector<std::string> texts;  // paragraph texts with the masked characters as '*'
};

inline std::u32string chars_of(std::string_view utf8) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(text::next_code_point(utf8, pos).value_or(U'\uFFFD'));
  return out;
}

inline Masks masks_at(const mask_doc::DocText& doc, mask_doc::MaskedPositions positions) {
  // Paragraphs without a list get an empty one, keeping the indexing below in range; surplus lists
  // are dropped.
  positions.resize(doc.paragraphs.size());
  Masks masks{std::move(positions), {}};
  for (std::size_t p = 0; p < doc.paragraphs.size(); ++p) {
    std::u32string chars = chars_of(doc.paragraphs[p].text);
    // A position past the paragraph's end stars nothing but stays in the returned positions.
    for (const std::size_t k : masks.positions[p]) {
      if (k < chars.size()) chars[k] = U'*';
    }
    std::string masked;
    for (const char32_t c : chars) text::append_utf8(masked, c);
    masks.texts.push_back(std::move(masked));
  }
  return masks;
}

// Every character but white space of every occurrence of each secret in the paragraph texts.
inline Masks masks_of(const mask_doc::DocText& doc, const std::vector<std::string>& secrets) {
  mask_doc::MaskedPositions positions(doc.paragraphs.size());
  for (std::size_t p = 0; p < doc.paragraphs.size(); ++p) {
    const std::u32string chars = chars_of(doc.paragraphs[p].text);
    // Flags let overlapping secrets yield each position once, in ascending order.
    std::vector<bool> hidden(chars.size(), false);
    for (const std::string& secret : secrets) {
      const std::u32string s = chars_of(secret);
      // Stepping by one catches overlaps: "aa" in "aaa" matches at 0 and 1, hiding 0 to 2.
      for (std::size_t at = chars.find(s); at != std::u32string::npos; at = chars.find(s, at + 1)) {
        for (std::size_t k = at; k < at + s.size(); ++k) hidden[k] = !text::is_white_space(chars[k]);
      }
    }
    for (std::size_t k = 0; k < chars.size(); ++k) {
      if (hidden[k]) positions[p].push_back(k);
    }
  }
  return masks_at(doc, std::move(positions));
}

// The span borrows the characters of `s`, which must outlive it.
inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace velmora::testing
