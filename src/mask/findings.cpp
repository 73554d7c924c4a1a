// What to black out on one page: rule spans and the label-and-value rule (A), entities of the
// named-entity model that touch no earlier box (B), contained boxes dropped (C), near duplicates
// dropped (D).
#include <algorithm>
#include <cmath>
#include <optional>

#include "mask/mask.hpp"

namespace velmora::mask {

namespace {

constexpr float kSidePad = 0.3f;           // of the span's mean character width
constexpr float kVerticalPad = 0.12f;      // of the row's height
constexpr float kContainSlack = 0.0001f;
constexpr float kNearDuplicate = 0.002f;
constexpr float kValueLeftSlack = 0.005f;  // a value may start this far left of its label's end
constexpr float kValueMaxDistance = 0.35f;
constexpr float kValueCentreSlack = 0.6f;  // of the label row's height
constexpr float kValueBelowGap = 1.5f;     // of the label row's height
constexpr float kValueBelowLeftSlack = 1.0f;
constexpr float kColumnGap = 2.5f;         // header heights between two cells of one column

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

bool contains(const Finding& outer, const Finding& inner) {
  return inner.x1 >= outer.x1 - kContainSlack && inner.y1 >= outer.y1 - kContainSlack &&
         inner.x2 <= outer.x2 + kContainSlack && inner.y2 <= outer.y2 + kContainSlack;
}

bool overlaps(const Box& b, const Finding& o) {
  return b.x1 < o.x2 && b.x2 > o.x1 && b.y1 < o.y2 && b.y2 > o.y1;
}

Finding finding_of(const read::CharRow& row, std::string_view kind, std::size_t start, std::size_t end,
                   const Box& box) {
  return Finding{{std::string(kind), box.x1, box.y1, box.x2, box.y2, true},
                 std::string(pii::kind_label(kind)),
                 pii::finding_preview(row.text, start, end)};
}

// The row holding the value of a label row: on its line, starting at most 0.35 of the page width
// after the label's end; the leftmost, the earlier on a tie.
std::optional<std::size_t> value_row(const std::vector<read::CharRow>& rows, std::size_t label) {
  const read::CharRow& l = rows[label];
  const float end = l.extents.back().second;
  const float centre = (l.top + l.bottom) / 2.0f;
  const float height = l.bottom - l.top;
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k == label || rows[k].extents.empty()) continue;
    const float x = rows[k].extents.front().first;
    const float c = (rows[k].top + rows[k].bottom) / 2.0f;
    if (x < end - kValueLeftSlack || x - end >= kValueMaxDistance) continue;
    if (!(std::abs(c - centre) < kValueCentreSlack * height)) continue;
    if (!best || x < rows[*best].extents.front().first) best = k;
  }
  return best;
}

// The row holding the value of a label row whose value is not beside it: the nearest row below,
// less than 1.5 label heights down, starting no further left than one label height before the
// label and before the label's end (a form's field under its label, also in a grid of fields).
std::optional<std::size_t> value_row_below(const std::vector<read::CharRow>& rows, std::size_t label) {
  const read::CharRow& l = rows[label];
  const float height = l.bottom - l.top;
  const float left = l.extents.front().first;
  const float end = l.extents.back().second;
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const read::CharRow& r = rows[k];
    if (k == label || r.extents.empty() || r.top < l.bottom - kValueCentreSlack * height / 2.0f) continue;
    if (r.top - l.bottom >= kValueBelowGap * height) continue;
    const float x = r.extents.front().first;
    if (x < left - height * kValueBelowLeftSlack || x >= end) continue;
    if (!best || r.top < rows[*best].top) best = k;
  }
  return best;
}

// The rows under a column header row: below it, their centre within half the wider one's width
// of the header's centre, top to bottom; the column ends at another header, or at a gap of more
// than kColumnGap header heights.
std::vector<std::size_t> column_rows(const std::vector<read::CharRow>& rows, std::size_t header,
                                     const pii::MaskOptions& options) {
  const read::CharRow& h = rows[header];
  const float centre = (h.extents.front().first + h.extents.back().second) / 2.0f;
  const float width = h.extents.back().second - h.extents.front().first;
  const float height = h.bottom - h.top;
  std::vector<std::size_t> below;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const read::CharRow& r = rows[k];
    if (k == header || r.extents.empty() || (r.top + r.bottom) / 2.0f <= h.bottom) continue;
    const float x1 = r.extents.front().first;
    const float x2 = r.extents.back().second;
    if (std::abs((x1 + x2) / 2.0f - centre) <= std::max(width, x2 - x1) / 2.0f) below.push_back(k);
  }
  std::sort(below.begin(), below.end(), [&](std::size_t a, std::size_t b) { return rows[a].top < rows[b].top; });
  std::vector<std::size_t> column;
  float last = h.bottom;
  for (const std::size_t k : below) {
    if (rows[k].top - last > kColumnGap * height || pii::column_header_kind(rows[k].text, options)) break;
    column.push_back(k);
    last = rows[k].bottom;
  }
  return column;
}

void add_rule_findings(const std::vector<read::CharRow>& rows, const pii::MaskOptions& options,
                       std::vector<Finding>& findings) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const read::CharRow& row = rows[r];
    for (const pii::PiiSpan& span : pii::pii_rule_scan(row.text, options)) {
      push_image_finding(findings, row, span.kind, span.start, span.end);
    }
    if (row.extents.empty()) continue;
    // A header cell marks the cells below it, as in a document's tables; a page gives no cells,
    // so an address is never taken this way (any long line would pass for one).
    const auto column = pii::column_header_kind(row.text, options);
    const bool heads_column = column && column->kind != pii::kAddress;
    if (heads_column) {
      for (const std::size_t k : column_rows(rows, r, options)) {
        if (pii::column_value_valid(*column, rows[k].text, false, options)) {
          push_image_finding(findings, rows[k], column->kind, 0, rows[k].extents.size());
        }
      }
    }
    const std::optional<pii::FieldLabel> label = pii::field_label(row.text, options);
    if (!label) continue;
    // What stands under a column's header is the column rule's to judge; a label's value is
    // otherwise beside it or, in a form, on the row below.
    const std::optional<std::size_t> below = heads_column ? std::nullopt : value_row_below(rows, r);
    for (const auto& value : {value_row(rows, r), below}) {
      // The next cell of a header line is no value: it is the next header.
      if (value && pii::field_value_valid(*label, rows[*value].text, options) &&
          !pii::column_header_kind(rows[*value].text, options)) {
        push_image_finding(findings, rows[*value], label->kind, 0, rows[*value].extents.size());
        break;
      }
    }
  }
}

void add_entity_findings(const std::vector<read::CharRow>& rows, const pii::MaskOptions& options,
                         const EntityTagger& tagger, std::vector<Finding>& findings) {
  for (const read::CharRow& row : rows) {
    auto entities = tagger(row.text);
    if (!entities) continue;
    for (const pii::NerEntity& e : *entities) {
      if (e.start >= e.end || !pii::kind_enabled(options, e.kind)) continue;
      const auto pieces = line_spans(row, e.start, e.end);
      if (std::any_of(pieces.begin(), pieces.end(), [&](const LineSpan& p) {
            return std::any_of(findings.begin(), findings.end(), [&](const Finding& o) { return overlaps(p.box, o); });
          })) {
        continue;
      }
      for (const LineSpan& p : pieces) findings.push_back(finding_of(row, e.kind, p.start, p.end, p.box));
    }
  }
}

}  // namespace

Box span_box(const read::CharRow& row, std::size_t start, std::size_t end) {
  const std::size_t n = row.extents.size();
  float top = row.top;
  float bottom = row.bottom;
  for (const read::RowLine& line : row.lines) {
    if (line.from > start) break;
    top = line.top;
    bottom = line.bottom;
  }
  const float v = (bottom - top) * kVerticalPad;
  if (n == 0) return Box{0.0f, unit(top - v), 0.0f, unit(bottom + v)};
  const std::size_t s = std::min(start, n - 1);
  const std::size_t e = std::clamp(end, s + 1, n);
  const float left = row.extents[s].first;
  const float right = row.extents[e - 1].second;
  const float pad = (right - left) / static_cast<float>(e - s) * kSidePad;
  return Box{unit(left - pad), unit(top - v), unit(right + pad), unit(bottom + v)};
}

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
    if (other == f || other.kind != f.kind || !contains(other, f)) continue;
    // Two boxes that hold each other are one area: the first one found keeps it.
    if (!contains(f, other) || k < index) return false;
  }
  return true;
}

std::vector<Finding> drop_covered_and_near_duplicates(const std::vector<Finding>& found) {
  std::vector<Finding> kept;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!image_finding_not_covered(found, i)) continue;
    if (!kept.empty()) {
      const Finding& last = kept.back();
      if (last.kind == found[i].kind && std::abs(last.x1 - found[i].x1) < kNearDuplicate &&
          std::abs(last.y1 - found[i].y1) < kNearDuplicate) {
        continue;
      }
    }
    kept.push_back(found[i]);
  }
  return kept;
}

std::vector<Finding> page_findings(const std::vector<read::CharRow>& rows, const pii::MaskOptions& options,
                                   const EntityTagger& tagger) {
  std::vector<Finding> found;
  add_rule_findings(rows, options, found);
  if (tagger) add_entity_findings(rows, options, tagger, found);
  return drop_covered_and_near_duplicates(found);
}

}  // namespace velmora::mask
