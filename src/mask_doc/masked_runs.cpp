#include "mask_doc/masked_runs.hpp"

#include <algorithm>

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
  const auto keep = [&runs](std::u32string run) {
    if (run.size() >= 2) runs.push_back(std::move(run));
  };
  for (std::size_t p = 0; p < doc.paragraphs.size() && p < masked.size(); ++p) {
    if (masked[p].size() < 2) continue;
    const std::u32string chars = code_points(doc.paragraphs[p].text);
    std::u32string run;
    std::size_t last = 0;
    for (const std::size_t k : masked[p]) {
      if (k >= chars.size()) continue;
      if (!run.empty() && k != last + 1) keep(std::exchange(run, {}));
      run.push_back(chars[k]);
      last = k;
    }
    keep(std::move(run));
  }
  std::sort(runs.begin(), runs.end());
  runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
  return runs;
}

std::vector<std::pair<std::size_t, std::size_t>> find_runs(const std::u32string& haystack,
                                                           const std::vector<std::u32string>& runs) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (const std::u32string& run : runs) {
    for (std::size_t at = haystack.find(run); at != std::u32string::npos; at = haystack.find(run, at + 1)) {
      found.emplace_back(at, run.size());
    }
  }
  return found;
}

}  // namespace velmora::mask_doc::detail
