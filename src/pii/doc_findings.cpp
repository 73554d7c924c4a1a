// Findings over a document's paragraphs: table-cell labels, previews, covered and repeated
// findings.
#include <algorithm>

#include "pii/rules.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {

using regex::Dollar;
using regex::Pattern;

const Pattern kNameLabelCell(R"(^(성\s*명|이\s*름|신청인|보호자|대표자|환자\s*명|수신인|예금주)$)", Dollar::kTextEnd);
const Pattern kAddressLabelCell(R"(^(주\s*소|주소지|거주지|소재지)$)", Dollar::kTextEnd);
const Pattern kAccountLabelCell(
    R"(^(?:입금|환불|환급|지급|예금|수령)?\s*계\s*좌(?:\s*번\s*호)?(?:\s*\([^)]{0,12}\))?$)", Dollar::kTextEnd);

constexpr std::size_t kPreviewContext = 6;
constexpr std::string_view kHidden = "\u25CF";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::size_t kLabelValueLookahead = 3;

// The characters of `s` as a list, for the few short texts that need indexing.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (const auto cp = text::next_code_point(s, pos)) out.push_back(*cp);
  }
  return out;
}

bool all_of_chars(std::string_view s, bool (*pred)(char32_t)) {
  const auto cps = code_points(s);
  return std::all_of(cps.begin(), cps.end(), pred);
}

// One line of a paragraph: its text without the line feed (nor a carriage return before it), and
// where it starts in its paragraph, in characters.
struct TextLine {
  std::string_view text;
  std::size_t para = 0;
  std::size_t offset = 0;
};

std::vector<TextLine> split_lines(const std::vector<std::string>& paragraphs) {
  std::vector<TextLine> lines;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    const std::string_view p = paragraphs[k];
    std::size_t from = 0;
    std::size_t chars = 0;
    for (;;) {
      const std::size_t lf = p.find('\n', from);
      std::string_view line = p.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
      const std::size_t line_chars = text::code_point_count(line);
      if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      lines.push_back({line, k, chars});
      if (lf == std::string_view::npos) break;
      chars += line_chars + 1;
      from = lf + 1;
    }
  }
  return lines;
}

bool same_range(const DocFinding& x, const DocFinding& y) { return x.para == y.para && x.a == y.a && x.b == y.b; }

}  // namespace

std::optional<std::string> cell_label_kind(std::string_view cell, const MaskOptions& options) {
  std::string_view t = text::trim(cell);
  for (;;) {
    if (t.ends_with(':')) {
      t.remove_suffix(1);
    } else if (t.ends_with("\uFF1A")) {
      t.remove_suffix(std::string_view("\uFF1A").size());
    } else {
      break;
    }
  }
  t = text::trim(t);
  if (kind_enabled(options, kName) && kNameLabelCell.contains(t)) return std::string(kName);
  if (kind_enabled(options, kAddress) && kAddressLabelCell.contains(t)) return std::string(kAddress);
  if (kind_enabled(options, kAccount) && kAccountLabelCell.contains(t)) return std::string(kAccount);
  return std::nullopt;
}

bool cell_value_valid(std::string_view kind, std::string_view value) {
  const std::string_view t = text::trim(value);
  if (kind == kAddress) return text::code_point_count(t) > 3;
  if (kind == kAccount) {
    if (t.empty()) return false;
    std::size_t digits = 0;
    for (const char c : t) {
      if (c >= '0' && c <= '9') {
        ++digits;
      } else if (c != ' ' && c != '-') {
        return false;
      }
    }
    return digits >= 10 && digits <= 16;
  }
  if (kind == kName) {
    const std::size_t n = text::code_point_count(t);
    return n >= 2 && n <= 5 && all_of_chars(t, text::is_hangul_syllable);
  }
  return false;
}

std::string finding_preview(std::string_view text, std::size_t a, std::size_t b) {
  const std::size_t length = text::code_point_count(text);
  const std::size_t from = a > kPreviewContext ? a - kPreviewContext : 0;
  const std::size_t to = std::min(length, b + kPreviewContext);
  std::string out;
  if (a > kPreviewContext) out += kEllipsis;
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < text.size() && i < to; ++i) {
    const std::size_t begin = pos;
    const auto cp = text::next_code_point(text, pos);
    if (i < from) continue;
    if (i >= a && i < b && cp && !text::is_white_space(*cp)) {
      out += kHidden;
    } else {
      out += text.substr(begin, pos - begin);
    }
  }
  if (b + kPreviewContext < length) out += kEllipsis;
  return out;
}

void push_doc_finding(const std::vector<std::string>& paragraphs, std::vector<DocFinding>& findings,
                      std::size_t para, std::string_view kind, std::size_t a, std::size_t b) {
  if (a >= b) return;
  findings.push_back({std::string(kind), std::string(kind_label(kind)), finding_preview(paragraphs[para], a, b),
                      para, a, b, true});
}

bool doc_finding_not_covered(const std::vector<DocFinding>& all, const DocFinding& finding) {
  return std::none_of(all.begin(), all.end(), [&](const DocFinding& cover) {
    return cover != finding && cover.para == finding.para && cover.kind == finding.kind && cover.a <= finding.a &&
           cover.b >= finding.b;
  });
}

std::vector<DocFinding> find_rule_spans(const std::vector<std::string>& paragraphs, const MaskOptions& options) {
  // The rules read one line at a time: a paragraph that holds several (a chunk, a table row per
  // line) is found as its lines would be, and each span is moved back into its paragraph.
  const std::vector<TextLine> lines = split_lines(paragraphs);
  std::vector<DocFinding> findings;
  const auto push = [&](std::size_t line, std::string_view kind, std::size_t a, std::size_t b) {
    const TextLine& at = lines[line];
    push_doc_finding(paragraphs, findings, at.para, kind, at.offset + a, at.offset + b);
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    for (const PiiSpan& span : pii_rule_scan(lines[k].text, options)) push(k, span.kind, span.start, span.end);
    const auto kind = cell_label_kind(lines[k].text, options);
    if (!kind) continue;
    for (std::size_t j = k + 1; j < lines.size() && j <= k + kLabelValueLookahead; ++j) {
      const std::string_view whole = lines[j].text;
      const std::string_view value = text::trim(whole);
      if (value.empty()) continue;
      if (cell_value_valid(*kind, value) && !cell_label_kind(value, options)) {
        const auto lead = static_cast<std::size_t>(value.data() - whole.data());
        const std::size_t a = text::code_point_count(whole.substr(0, lead));
        push(j, *kind, a, a + text::code_point_count(value));
      }
      break;
    }
  }

  // Removal depends only on the whole list, so sorting first (stable) changes nothing and lets
  // each finding be compared with its own paragraph only.
  std::stable_sort(findings.begin(), findings.end(), [](const DocFinding& x, const DocFinding& y) {
    return x.para != y.para ? x.para < y.para : x.a < y.a;
  });
  std::vector<bool> covered(findings.size(), false);
  for (std::size_t lo = 0; lo < findings.size();) {
    std::size_t hi = lo;
    while (hi < findings.size() && findings[hi].para == findings[lo].para) ++hi;
    const std::vector<DocFinding> same_para(findings.begin() + static_cast<std::ptrdiff_t>(lo),
                                            findings.begin() + static_cast<std::ptrdiff_t>(hi));
    for (std::size_t i = lo; i < hi; ++i) covered[i] = !doc_finding_not_covered(same_para, findings[i]);
    lo = hi;
  }
  std::vector<DocFinding> kept;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (covered[i]) continue;
    if (!kept.empty() && same_range(kept.back(), findings[i])) continue;
    kept.push_back(std::move(findings[i]));
  }
  return kept;
}

}  // namespace velmora::pii
