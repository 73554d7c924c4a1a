#pragma once
// What a mask hides must not survive elsewhere in the copy: hyperlink targets and field
// parameters repeat body text. Runs of two or more adjacent masked characters are looked for
// there and overwritten one for one; a single character is too common to chase.
#include <string>
#include <vector>

#include "mask_doc/mask_doc.hpp"

namespace velmora::mask_doc::detail {

// The texts of every run of at least two adjacent masked positions of a paragraph, taken from the
// paragraph as read; each text once.
std::vector<std::u32string> masked_runs(const DocText& doc, const MaskedPositions& masked);

// The characters of UTF-8 text.
std::u32string code_points(std::string_view utf8);

// Start indexes of every occurrence of each run in `haystack` (occurrences may overlap).
std::vector<std::pair<std::size_t, std::size_t>> find_runs(const std::u32string& haystack,
                                                           const std::vector<std::u32string>& runs);

}  // namespace velmora::mask_doc::detail
