// The rules over a page's rows, where the layout says what the text alone does not: a value on the
// line of its label or under it, the cells of a column under its header, and the name before a
// form's seal mark.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "pii/rules.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {

using records::CharRow;

constexpr float kValueLeftSlack = 0.005f;  // a value may start this far left of its label's end
constexpr float kValueMaxDistance = 0.35f;
constexpr float kValueCentreSlack = 0.6f;  // of the label row's height
constexpr float kValueBelowGap = 1.5f;     // of the label row's height
constexpr float kValueBelowLeftSlack = 1.0f;
constexpr float kColumnGap = 2.5f;         // header heights between two cells of one column
constexpr std::size_t kLeastSealName = 2;  // Hangul syllables of a name before a seal mark
constexpr std::size_t kMostSealName = 4;
constexpr std::size_t kMostMisreadName = 6;  // characters of a name label's value boxed unread
// Who signs, when no name stands before the seal mark.
constexpr std::array<std::u32string_view, 9> kSealRoles = {U"대표이사", U"대표자", U"대표", U"신청인", U"본인",
                                                           U"보호자", U"담당자", U"확인자", U"작성자"};

// The row holding the value of a label row: on its line, starting at most 0.35 of the page width
// after the label's end; the leftmost, the earlier on a tie.
std::optional<std::size_t> value_row(std::span<const CharRow> rows, std::size_t label) {
  const CharRow& l = rows[label];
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
std::optional<std::size_t> value_row_below(std::span<const CharRow> rows, std::size_t label) {
  const CharRow& l = rows[label];
  const float height = l.bottom - l.top;
  const float left = l.extents.front().first;
  const float end = l.extents.back().second;
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const CharRow& r = rows[k];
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
std::vector<std::size_t> column_rows(std::span<const CharRow> rows, std::size_t header, const MaskOptions& options) {
  const CharRow& h = rows[header];
  const float centre = (h.extents.front().first + h.extents.back().second) / 2.0f;
  const float width = h.extents.back().second - h.extents.front().first;
  const float height = h.bottom - h.top;
  std::vector<std::size_t> below;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const CharRow& r = rows[k];
    if (k == header || r.extents.empty() || (r.top + r.bottom) / 2.0f <= h.bottom) continue;
    const float x1 = r.extents.front().first;
    const float x2 = r.extents.back().second;
    if (std::abs((x1 + x2) / 2.0f - centre) <= std::max(width, x2 - x1) / 2.0f) below.push_back(k);
  }
  std::sort(below.begin(), below.end(), [&](std::size_t a, std::size_t b) { return rows[a].top < rows[b].top; });
  std::vector<std::size_t> column;
  float last = h.bottom;
  for (const std::size_t k : below) {
    if (rows[k].top - last > kColumnGap * height || column_header_kind(rows[k].text, options)) break;
    column.push_back(k);
    last = rows[k].bottom;
  }
  return column;
}

std::u32string chars_of(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) out += text::next_code_point(text, pos).value_or(U'\uFFFD');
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

}  // namespace

std::vector<RowSpan> page_rule_spans(std::span<const CharRow> rows, const MaskOptions& options) {
  std::vector<RowSpan> spans;
  const auto whole = [&](std::size_t k, std::string_view kind) {
    if (!rows[k].extents.empty()) spans.push_back({k, std::string(kind), 0, rows[k].extents.size()});
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const CharRow& row = rows[r];
    if (kind_enabled(options, kName)) {
      if (const auto seal = name_before_seal(chars_of(row.text))) spans.push_back({r, std::string(kName), seal->first, seal->second});
    }
    for (PiiSpan& span : pii_rule_scan(row.text, options)) {
      if (span.start < span.end) spans.push_back({r, std::move(span.kind), span.start, span.end});
    }
    if (row.extents.empty()) continue;
    // A header cell marks the cells below it, as in a document's tables; a page gives no cells,
    // so an address is never taken this way (any long line would pass for one).
    const auto column = column_header_kind(row.text, options);
    const bool heads_column = column && column->kind != kAddress;
    bool boxed = false;
    if (heads_column) {
      for (const std::size_t k : column_rows(rows, r, options)) {
        if (column_value_valid(*column, rows[k].text, false, options)) {
          whole(k, column->kind);
          boxed = true;
        }
      }
    }
    const std::optional<FieldLabel> label = field_label(row.text, options);
    if (!label) continue;
    // What stands under a column's header is the column rule's to judge; a label's value is
    // otherwise beside it or, in a form, on the row below.
    const std::optional<std::size_t> below = heads_column ? std::nullopt : value_row_below(rows, r);
    const std::optional<std::size_t> beside = value_row(rows, r);
    for (const auto& value : {beside, below}) {
      // The next cell of a header line is no value: it is the next header.
      if (value && field_value_valid(*label, rows[*value].text, options) &&
          !column_header_kind(rows[*value].text, options)) {
        whole(*value, label->kind);
        boxed = true;
        break;
      }
    }
    if (!boxed && label->kind == kName && beside && misread_name(rows[*beside].text) &&
        !column_header_kind(rows[*beside].text, options)) {
      whole(*beside, label->kind);
    }
  }
  return spans;
}

}  // namespace velmora::pii
