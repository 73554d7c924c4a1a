/*
 * Collects the texts a mask hides as runs of adjacent characters and finds them again in other
 * decoded text. Both steps count code points, not bytes. The HWPX rewrite maps the hits back to
 * byte ranges, while the HWP rewrite turns the runs into UTF-16 bytes and does its own search.
 */
#include "mask_doc/masked_runs.hpp"

#include <algorithm>

#include "hwp/xml_scan.hpp"
#include "util/text.hpp"

namespace velmora::mask_doc::detail {

std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(text::next_code_point(utf8, pos).value_or(U'\uFFFD'));
  return out;
}

std::vector<std::u32string> masked_runs(const DocText& doc, const MaskedPositions& masked) {
  std::vector<std::u32string> runs;
  for (std::size_t p = 0; p < doc.paragraphs.size() && p < masked.size(); ++p) {
    if (masked[p].size() < 2) continue;
    // Step through the text by lead bytes, decoding only the masked characters.
    const std::string_view text = doc.paragraphs[p].text;
    std::size_t byte = 0;
    std::size_t index = 0;
    std::u32string run;
    std::size_t last = 0;
    // Byte and index only move forward, so the positions must ascend. Positions 2, 3 and 7 give
    // one run of characters 2 and 3; 7 starts a new run, dropped as too short.
    for (const std::size_t k : masked[p]) {
      while (index < k && byte < text.size()) {
        byte += hwp::detail::utf8_length(static_cast<unsigned char>(text[byte]));
        ++index;
      }
      // A position past the text ends the loop, but the run gathered so far is still kept below.
      if (byte >= text.size() || index != k) break;
      if (!run.empty() && k != last + 1) {
        if (run.size() >= 2) runs.push_back(std::move(run));
        run.clear();
      }
      std::size_t at = byte;
      run.push_back(text::next_code_point(text, at).value_or(U'\uFFFD'));
      last = k;
    }
    if (run.size() >= 2) runs.push_back(std::move(run));
  }
  // Sorting puts equal texts side by side, which std::unique needs to drop repeats.
  std::sort(runs.begin(), runs.end());
  runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
  return runs;
}

std::vector<std::pair<std::size_t, std::size_t>> find_runs(const std::u32string& haystack,
                                                           const std::vector<std::u32string>& runs) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (const std::u32string& run : runs) {
    // Searching on from one past the hit finds overlaps: "aa" in "aaa" is found at 0 and 1.
    for (std::size_t at = haystack.find(run); at != std::u32string::npos; at = haystack.find(run, at + 1)) {
      found.emplace_back(at, run.size());
    }
  }
  return found;
}

}  // namespace velmora::mask_doc::detail
