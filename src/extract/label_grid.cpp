#include "extract/label_grid.hpp"

#include <algorithm>

#include "extract/field_tables.hpp"
#include "extract/values.hpp"
#include "util/text.hpp"

namespace velmora::extract::detail {

namespace {

constexpr std::size_t kRowsBelow = 3;  // rows under a label row where its values may stand
constexpr float kLead = 0.5f;          // × heading height: a value may start this far left of it

// A signed amount filling the whole cell ("-1,234,000", "5750000", "₩12,000").
bool is_amount(std::string_view text) {
  text = text::trim(text);
  if (text.starts_with('-')) text.remove_prefix(1);
  return parse_whole_amount(text).has_value();
}

bool fits(std::string_view text, ValueKind kind) {
  switch (kind) {
    case ValueKind::Amount: return is_amount(text);
    case ValueKind::Number: {
      const std::string digits = digits_only(text);
      return digits.size() >= 6 && digits.size() <= 12 && digits.size() == strip_spaces(text).size();
    }
    case ValueKind::Text: return !text::trim(text).empty();
  }
  return false;
}

// A label row's headings: its cells split into words, left to right.
std::vector<Cell> headings_of(const std::vector<Cell>& row) {
  std::vector<Cell> out;
  for (const Cell& c : row) {
    for (Cell& w : word_cells(c)) out.push_back(std::move(w));
  }
  std::stable_sort(out.begin(), out.end(), [](const Cell& a, const Cell& b) { return a.x1 < b.x1; });
  return out;
}

}  // namespace

std::optional<std::string> value_under_label(const std::vector<std::vector<Cell>>& rows,
                                             std::span<const std::string_view> labels, ValueKind kind) {
  for (const std::string_view label : labels) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::string joined;
      for (const Cell& c : rows[r]) joined += strip_spaces(c.text);
      if (has_ascii_digit(joined) || (contains_any(joined, kItemHeaderNames) && contains_any(joined, kItemHeaderNumbers))) {
        continue;
      }
      const std::vector<Cell> heads = headings_of(rows[r]);
      for (std::size_t k = 0; k < heads.size(); ++k) {
        std::string_view head = heads[k].text;
        while (head.ends_with(":") || head.ends_with("：")) head.remove_suffix(head.ends_with(":") ? 1 : std::string_view("：").size());
        if (head != label) continue;
        // The column: from just before the heading's left edge to just before the next one's (a
        // value may stand left-aligned, centred or right-aligned under its heading).
        const float lo = k > 0 ? heads[k].x1 - kLead * heads[k].h : -1.0f;
        const float hi = k + 1 < heads.size() ? heads[k + 1].x1 - kLead * heads[k + 1].h : 2.0f;
        for (std::size_t below = r + 1; below < rows.size() && below <= r + kRowsBelow; ++below) {
          // The longest: a form's count of blank boxes (공란수) may stand in the column too.
          std::string value;
          for (const Cell& c : rows[below]) {
            const float centre = (c.x1 + c.x2) / 2;
            if (centre < lo || centre >= hi || !fits(c.text, kind)) continue;
            if (digits_only(c.text).size() > digits_only(value).size() || value.empty()) value = c.text;
          }
          if (!value.empty()) return value;
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace velmora::extract::detail
