// What to black out on one page: rule spans with the layout's label, value and column rules,
// every further place a value of the document stands, then contained boxes and near duplicates
// dropped.
#include <algorithm>
#include <cmath>
#include <optional>

#include "mask/mask.hpp"

namespace velmora::mask {

namespace {

constexpr float kSidePad = 0.3f;           // of the span's mean character width
constexpr float kVerticalPad = 0.12f;      // of the row's height
// Boxes are fractions of the page, so this forgives small rounding differences when edges are
// compared.
constexpr float kContainSlack = 0.0001f;
constexpr float kNearDuplicate = 0.002f;
// Keeps padded edges on the page, whose coordinates run from 0 to 1.
float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Because of the slack, two nearly equal boxes contain each other; image_finding_not_covered
// settles that case.
bool contains(const Finding& outer, const Finding& inner) {
  return inner.x1 >= outer.x1 - kContainSlack && inner.y1 >= outer.y1 - kContainSlack &&
         inner.x2 <= outer.x2 + kContainSlack && inner.y2 <= outer.y2 + kContainSlack;
}

Finding finding_of(const read::CharRow& row, std::string_view kind, std::size_t start, std::size_t end,
                   const Box& box) {
  return Finding{{std::string(kind), box.x1, box.y1, box.x2, box.y2, true},
                 std::string(pii::kind_label(kind)),
                 pii::finding_preview(row.text, start, end)};
}

// Every occurrence of a value of the document in the page's rows that the findings so far leave
// readable.
void add_value_findings(const std::vector<read::CharRow>& rows, const pii::FoundValues& values,
                        std::vector<Finding>& findings, const std::vector<pii::RowSpan>& spans) {
  if (values.empty()) return;
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  // One text per row in the same order, so the para of an occurrence is an index into rows.
  for (const read::CharRow& row : rows) texts.push_back(row.text);
  std::vector<pii::DocFinding> known;
  // Spans already boxed are passed as known, so the search reports only what they leave uncovered.
  for (const pii::RowSpan& s : spans) known.push_back({s.kind, "", "", s.row, s.start, s.end, true});
  for (const pii::DocFinding& f : pii::value_occurrences(texts, values, known)) {
    push_image_finding(findings, rows[f.para], f.kind, f.a, f.b);
  }
}

}  // namespace

Box span_box(const read::CharRow& row, std::size_t start, std::size_t end) {
  const std::size_t n = row.extents.size();
  float top = row.top;
  float bottom = row.bottom;
  for (const read::RowLine& line : row.lines) {
    // Takes the last line beginning at or before start, which needs the lines in ascending order.
    // With lines from 0 and 12, a start of 15 uses the second line's height.
    if (line.from > start) break;
    top = line.top;
    bottom = line.bottom;
  }
  const float v = (bottom - top) * kVerticalPad;
  if (n == 0) return Box{0.0f, unit(top - v), 0.0f, unit(bottom + v)};
  // Clamping keeps at least one character in the span, so the indexes stay valid and the division
  // below is never by zero.
  const std::size_t s = std::min(start, n - 1);
  const std::size_t e = std::clamp(end, s + 1, n);
  const float left = row.extents[s].first;
  const float right = row.extents[e - 1].second;
  // Four characters from 0.20 to 0.40 average 0.05 wide, so each side gains 0.015 and the box runs
  // from 0.185 to 0.415.
  const float pad = (right - left) / static_cast<float>(e - s) * kSidePad;
  return Box{unit(left - pad), unit(top - v), unit(right + pad), unit(bottom + v)};
}

// Cuts the span where lines begin, because span_box takes its height from one line only. With
// lines from 0 and 10, a span of 6 to 14 becomes 6 to 10 and 10 to 14.
std::vector<LineSpan> line_spans(const read::CharRow& row, std::size_t start, std::size_t end) {
  std::vector<LineSpan> out;
  if (row.lines.empty()) {
    if (start < end) out.push_back({start, end, span_box(row, start, end)});
    return out;
  }
  for (std::size_t k = 0; k < row.lines.size(); ++k) {
    const std::size_t a = std::max(start, row.lines[k].from);
    const std::size_t b = std::min(end, k + 1 < row.lines.size() ? row.lines[k + 1].from : end);
    if (a < b) out.push_back({a, b, span_box(row, a, b)});
  }
  return out;
}

// A value running over two lines becomes two findings, each with its own box and a preview of its
// own piece.
void push_image_finding(std::vector<Finding>& findings, const read::CharRow& row, std::string_view kind,
                        std::size_t start, std::size_t end) {
  for (const LineSpan& piece : line_spans(row, start, end)) {
    findings.push_back(finding_of(row, kind, piece.start, piece.end, piece.box));
  }
}

bool image_finding_not_covered(std::span<const Finding> all, std::size_t index) {
  const Finding& f = all[index];
  for (std::size_t k = 0; k < all.size(); ++k) {
    const Finding& other = all[k];
    // Equality passes over the finding itself and exact copies of it, so copies do not remove each
    // other here. A box of another kind never covers this one.
    if (other == f || other.kind != f.kind || !contains(other, f)) continue;
    // Two boxes that hold each other are one area: the first one found keeps it.
    if (!contains(f, other) || k < index) return false;
  }
  return true;
}

std::vector<Finding> drop_covered_and_near_duplicates(const std::vector<Finding>& found) {
  std::vector<Finding> kept;
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Tested against the full list, not the kept one, so the answer does not depend on what was
    // dropped before.
    if (!image_finding_not_covered(found, i)) continue;
    if (!kept.empty()) {
      const Finding& last = kept.back();
      // Compares only the top left corner, and only with the last box kept, so the order of found
      // matters. Left edges at 0.100 and 0.101 with equal tops count as one.
      if (last.kind == found[i].kind && std::abs(last.x1 - found[i].x1) < kNearDuplicate &&
          std::abs(last.y1 - found[i].y1) < kNearDuplicate) {
        continue;
      }
    }
    kept.push_back(found[i]);
  }
  return kept;
}

// The order sets which of two equal areas survives: rule spans first, then the spans in read, then
// further places of known values. The row of each span must be an index into rows.
std::vector<Finding> page_findings(const std::vector<read::CharRow>& rows, const pii::MaskOptions& options,
                                   const pii::FoundValues& values, const std::vector<pii::RowSpan>& read) {
  std::vector<Finding> found;
  std::vector<pii::RowSpan> spans = pii::page_rule_spans(rows, options);
  // What the paragraphs found again on these rows is boxed once.
  for (const pii::RowSpan& s : read) {
    if (std::find(spans.begin(), spans.end(), s) == spans.end()) spans.push_back(s);
  }
  for (const pii::RowSpan& s : spans) push_image_finding(found, rows[s.row], s.kind, s.start, s.end);
  add_value_findings(rows, values, found, spans);
  return drop_covered_and_near_duplicates(found);
}

}  // namespace velmora::mask
