#pragma once
// What the tax-invoice form reader's files share: the row and cell measures, the values under a
// heading row (form_items.cpp), the parties' blocks (form_parties.cpp) and the dates
// (form_dates.cpp); read_tax_invoice_form (form.cpp) runs them in order.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "einvoice/form.hpp"
#include "util/text.hpp"

namespace velmora::einvoice::detail {

inline constexpr float kRowGap = 0.004f;       // cells closer than this in yc share a row
inline constexpr float kFromSlack = 0.0001f;   // cells may start this much before from_x
inline constexpr float kWordGap = 0.006f;      // a wider gap between cells of a row reads as a blank
inline constexpr float kMiddle = 0.5f;

// Floats in their total order (negative NaN first, positive NaN last), as a signed key.
inline std::int32_t total_key(float v) {
  auto bits = std::bit_cast<std::int32_t>(v);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

inline bool on_left(float x) { return x < kMiddle; }

inline bool on_side(float x, FormSide side) {
  if (side == FormSide::kEither) return true;
  return on_left(x) == (side == FormSide::kLeft);
}

inline float centre(const FormCell& c) { return (c.x1 + c.x2) / 2; }

inline bool has_hangul(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto cp = text::next_code_point(s, pos);
    if (cp && text::is_hangul_syllable(*cp)) return true;
  }
  return false;
}

inline float row_y(const FormRow& row) { return row.front().yc; }

// A heading found in its row, with its span.
struct Heading {
  std::string_view label;
  float centre = 0.0f;
  float x_start = 0.0f, x_end = 0.0f;
};

// The headings of `labels` found in the row, in the order of the labels.
template <std::size_t N>
std::vector<Heading> header_list(const FormRow& row, const std::array<std::string_view, N>& labels) {
  std::vector<Heading> out;
  for (const std::string_view label : labels) {
    if (const auto span = find_label_span(row, label, 0.0f)) {
      out.push_back({label, (span->x_start + span->x_end) / 2, span->x_start, span->x_end});
    }
  }
  return out;
}

// The heading nearest the cell's centre; the earlier heading wins a tie.
std::optional<std::string_view> nearest_heading(const std::vector<Heading>& headings, const FormCell& cell);
// The column of an item cell among the headings.
std::optional<std::string_view> column_heading(const std::vector<Heading>& headings, const FormCell& cell);
// Cells of every row whose own yc lies in (y + 0.002, y + 0.035], in reading order.
std::vector<const FormCell*> band_below(std::span<const FormRow> rows, float y);
// The one cell under a heading that holds its value, with the cells of its row that touch it.
std::vector<const FormCell*> value_cell(const std::vector<const FormCell*>& cells, float heading_centre);
float heading_centre(const std::vector<Heading>& headings, std::string_view label);
std::string joined_text(const std::vector<const FormCell*>& cells);
// The texts' digits as one signed number; none without digits or beyond 64 bits.
std::optional<std::int64_t> read_amount(std::string_view texts);
// The texts' digits as a count, with a decimal point and a minus.
std::optional<double> read_quantity(std::string_view texts);
// An item name without the month and day columns a recogniser read into it.
std::string without_day_numbers(const std::string& name);
// Whether the line's count times its price is its amount.
bool count_times_price(const records::LineItem& item);
// The numbers after the name in the order of the number headings, when they make up the line.
std::optional<records::LineItem> item_numbers_in_order(const std::vector<Heading>& headings, const FormRow& row,
                                                       const std::vector<const FormCell*>& name);
std::string cells_text(const std::vector<const FormCell*>& cells);
// The amounts under a heading row of their own, or beside their labels on that row.
void read_amount_headings(std::span<const FormRow> rows, records::ExtractedFields& f);

struct Party {
  std::string name;
  std::string biz_no;
};

// One party's block: the registration number above its trade-name row and the name right of its label.
std::optional<Party> read_party(std::span<const FormRow> rows, FormSide side, float top);

// The date printed right of its label, a cell of 년/월/일 marks aside.
std::string date_right_of(const FormRow& row, float x);
// "YYYY-MM-DD" of a real day from the normalised or the printed text; empty otherwise.
std::string calendar_date(const std::string& normalised, std::string_view printed);
// The issue date's label: 작성일자 that is not the original date's of a corrected invoice.
std::optional<LabelSpan> issue_date_label(std::span<const FormRow> rows);

}  // namespace velmora::einvoice::detail
