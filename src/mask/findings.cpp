// What to black out on one page: rule spans and the label-and-value rule (A), entities of the
// named-entity model that touch no earlier box (B), every other place on the page where a name so
// found stands (a form's signature line under a label the recogniser misread) (C), contained boxes
// dropped (D), near duplicates dropped (E). A name before a form's seal mark is one of the rules.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "util/text.hpp"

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
constexpr std::ptrdiff_t kLeastRepeatedName = 2;  // Hangul syllables of a name looked for again
constexpr std::size_t kLeastSealName = 2;          // Hangul syllables of a name before a seal mark
constexpr std::size_t kMostSealName = 4;
constexpr std::size_t kMostMisreadName = 6;  // characters of a name label's value boxed unread
// Who signs, when no name stands before the seal mark.
constexpr std::array<std::u32string_view, 9> kSealRoles = {U"대표이사", U"대표자", U"대표", U"신청인", U"본인",
                                                           U"보호자", U"담당자", U"확인자", U"작성자"};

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

// Characters start .. end (end exclusive) of a UTF-8 text.
std::u32string chars_of(std::string_view text, std::size_t start = 0, std::size_t end = SIZE_MAX) {
  std::u32string out;
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < text.size() && i < end; ++i) {
    const auto cp = text::next_code_point(text, pos);
    if (i >= start) out += cp.value_or(U'\uFFFD');
  }
  return out;
}

// The word of 2 to 4 Hangul syllables a form's seal mark follows ("신청인 홍길동 (인)", "(서명)"):
// a signature line's name, whatever the recogniser made of the label before it. Its start and end
// in characters.
std::optional<std::pair<std::size_t, std::size_t>> name_before_seal(const std::u32string& chars) {
  for (const std::u32string_view seal : {std::u32string_view(U"(인)"), std::u32string_view(U"(서명)"), std::u32string_view(U"(印)")}) {
    const std::size_t at = chars.find(seal);
    if (at == std::u32string::npos) continue;
    std::size_t end = at;
    while (end > 0 && text::is_white_space(chars[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && end - start < kMostSealName && text::is_hangul_syllable(chars[start - 1])) --start;
    const bool whole_word = start == 0 || !text::is_hangul_syllable(chars[start - 1]);
    const std::u32string_view word = std::u32string_view(chars).substr(start, end - start);
    const bool role = std::find(kSealRoles.begin(), kSealRoles.end(), word) != kSealRoles.end();
    if (whole_word && !role && end - start >= kLeastSealName) return std::pair{start, end};
  }
  return std::nullopt;
}

// A name label's value that does not pass for a name but is as short as one and holds no digit: the
// name misread ("이" for "김민수"), boxed all the same, as leaving it is the worse mistake.
bool misread_name(std::string_view value) {
  const std::u32string chars = chars_of(text::trim(value));
  return !chars.empty() && chars.size() <= kMostMisreadName &&
         std::none_of(chars.begin(), chars.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

void add_rule_findings(const std::vector<read::CharRow>& rows, const pii::MaskOptions& options,
                       std::vector<Finding>& findings, std::vector<std::u32string>& names) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const read::CharRow& row = rows[r];
    if (pii::kind_enabled(options, pii::kName)) {
      const std::u32string chars = chars_of(row.text);
      if (const auto seal = name_before_seal(chars)) {
        push_image_finding(findings, row, pii::kName, seal->first, seal->second);
        names.push_back(chars.substr(seal->first, seal->second - seal->first));
      }
    }
    for (const pii::PiiSpan& span : pii::pii_rule_scan(row.text, options)) {
      push_image_finding(findings, row, span.kind, span.start, span.end);
      if (span.kind == pii::kName) names.push_back(chars_of(row.text, span.start, span.end));
    }
    if (row.extents.empty()) continue;
    // A header cell marks the cells below it, as in a document's tables; a page gives no cells,
    // so an address is never taken this way (any long line would pass for one).
    const auto column = pii::column_header_kind(row.text, options);
    const bool heads_column = column && column->kind != pii::kAddress;
    bool boxed = false;
    if (heads_column) {
      for (const std::size_t k : column_rows(rows, r, options)) {
        if (pii::column_value_valid(*column, rows[k].text, false, options)) {
          push_image_finding(findings, rows[k], column->kind, 0, rows[k].extents.size());
          boxed = true;
        }
      }
    }
    const std::optional<pii::FieldLabel> label = pii::field_label(row.text, options);
    if (!label) continue;
    // What stands under a column's header is the column rule's to judge; a label's value is
    // otherwise beside it or, in a form, on the row below.
    const std::optional<std::size_t> below = heads_column ? std::nullopt : value_row_below(rows, r);
    const std::optional<std::size_t> beside = value_row(rows, r);
    for (const auto& value : {beside, below}) {
      // The next cell of a header line is no value: it is the next header.
      if (value && pii::field_value_valid(*label, rows[*value].text, options) &&
          !pii::column_header_kind(rows[*value].text, options)) {
        push_image_finding(findings, rows[*value], label->kind, 0, rows[*value].extents.size());
        if (label->kind == pii::kName) names.push_back(chars_of(text::trim(rows[*value].text)));
        boxed = true;
        break;
      }
    }
    if (!boxed && label->kind == pii::kName && beside && misread_name(rows[*beside].text) &&
        !pii::column_header_kind(rows[*beside].text, options)) {
      push_image_finding(findings, rows[*beside], label->kind, 0, rows[*beside].extents.size());
    }
  }
}

void add_entity_findings(const std::vector<read::CharRow>& rows, const pii::MaskOptions& options,
                         const EntityTagger& tagger, std::vector<Finding>& findings, std::vector<std::u32string>& names) {
  for (const read::CharRow& row : rows) {
    auto entities = tagger(row.text);
    if (!entities) continue;
    for (const pii::NerEntity& e : *entities) {
      if (e.start >= e.end || !pii::kind_enabled(options, e.kind)) continue;
      const Box box = span_box(row, e.start, e.end);
      if (std::any_of(findings.begin(), findings.end(), [&](const Finding& o) { return overlaps(box, o); })) {
        continue;
      }
      findings.push_back(finding_of(row, e.kind, e.start, e.end, box));
      if (e.kind == pii::kName) names.push_back(chars_of(row.text, e.start, e.end));
    }
  }
}

// Every place a found name stands again on the page, not yet covered: a name of two syllables or
// more, wherever the rows hold it.
void add_repeated_names(const std::vector<read::CharRow>& rows, std::vector<std::u32string> names,
                        std::vector<Finding>& findings) {
  std::erase_if(names, [](const std::u32string& n) {
    return std::count_if(n.begin(), n.end(), text::is_hangul_syllable) < kLeastRepeatedName;
  });
  for (const read::CharRow& row : rows) {
    const std::u32string chars = chars_of(row.text);
    for (const std::u32string& name : names) {
      for (std::size_t at = chars.find(name); at != std::u32string::npos; at = chars.find(name, at + name.size())) {
        const Box box = span_box(row, at, at + name.size());
        if (std::any_of(findings.begin(), findings.end(), [&](const Finding& o) { return overlaps(box, o); })) continue;
        findings.push_back(finding_of(row, pii::kName, at, at + name.size(), box));
      }
    }
  }
}

}  // namespace

Box span_box(const read::CharRow& row, std::size_t start, std::size_t end) {
  const std::size_t n = row.extents.size();
  const float v = (row.bottom - row.top) * kVerticalPad;
  if (n == 0) return Box{0.0f, unit(row.top - v), 0.0f, unit(row.bottom + v)};
  const std::size_t s = std::min(start, n - 1);
  const std::size_t e = std::clamp(end, s + 1, n);
  const float left = row.extents[s].first;
  const float right = row.extents[e - 1].second;
  const float pad = (right - left) / static_cast<float>(e - s) * kSidePad;
  return Box{unit(left - pad), unit(row.top - v), unit(right + pad), unit(row.bottom + v)};
}

void push_image_finding(std::vector<Finding>& findings, const read::CharRow& row, std::string_view kind,
                        std::size_t start, std::size_t end) {
  if (start >= end) return;
  findings.push_back(finding_of(row, kind, start, end, span_box(row, start, end)));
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
  std::vector<std::u32string> names;
  add_rule_findings(rows, options, found, names);
  if (tagger) add_entity_findings(rows, options, tagger, found, names);
  add_repeated_names(rows, std::move(names), found);
  return drop_covered_and_near_duplicates(found);
}

}  // namespace velmora::mask
