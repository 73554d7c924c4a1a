// The previews of findings: the found text hidden, with a little of the text around it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pii/rules.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {


constexpr std::size_t kPreviewContext = 6;
constexpr std::string_view kHidden = "\u25CF";
constexpr std::string_view kEllipsis = "\u2026";
// The preview of [a, b), reading `text` from byte `pos`, where character `i` begins (at or before
// the preview's first character).
std::string preview_from(std::string_view text, std::size_t pos, std::size_t i, std::size_t a, std::size_t b) {
  const std::size_t from = a > kPreviewContext ? a - kPreviewContext : 0;
  const std::size_t to = b + kPreviewContext;
  std::string out;
  if (a > kPreviewContext) out += kEllipsis;
  for (; pos < text.size() && i < to; ++i) {
    const std::size_t begin = pos;
    const auto cp = text::next_code_point(text, pos);
    if (i < from) continue;
    if (i >= a && i < b && cp && !text::is_white_space(*cp)) {
      out += kHidden;
    } else {
      out += text.substr(begin, pos - begin);
    }
  }
  // Text left after `to` characters: more follows than the preview shows.
  if (pos < text.size()) out += kEllipsis;
  return out;
}

}  // namespace

std::string finding_preview(std::string_view text, std::size_t a, std::size_t b) { return preview_from(text, 0, 0, a, b); }

void fill_previews(const std::vector<std::string>& paragraphs, std::vector<DocFinding>& findings) {
  std::vector<std::size_t> order(findings.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return std::tie(findings[x].para, findings[x].a) < std::tie(findings[y].para, findings[y].a);
  });
  // Where the last preview of the paragraph began: the next one of the same paragraph begins there
  // or later, so a long paragraph with many findings is read once, not once per finding.
  std::size_t para = SIZE_MAX;
  std::size_t pos = 0;
  std::size_t at = 0;
  for (const std::size_t k : order) {
    DocFinding& f = findings[k];
    if (!f.preview.empty() || f.para >= paragraphs.size()) continue;
    const std::string_view text = paragraphs[f.para];
    if (f.para != para) {
      para = f.para;
      pos = 0;
      at = 0;
    }
    const std::size_t from = f.a > kPreviewContext ? f.a - kPreviewContext : 0;
    for (; at < from && pos < text.size(); ++at) text::next_code_point(text, pos);
    f.preview = preview_from(text, pos, at, f.a, f.b);
  }
}

}  // namespace velmora::pii
