#pragma once
// When a table cell's text is a number: the rule shared by table extraction and the workbook export.
#include <optional>
#include <string_view>

namespace velmora::table {

// The value of a plain number ("1,234원", " 42 ", "0.5"), none for anything else: codes with a
// leading zero ("0123", phone numbers), dates, exponents, signs other than a leading minus,
// misplaced thousands separators, and texts longer than 18 bytes stay text.
std::optional<double> parse_cell_number(std::string_view text);

}  // namespace velmora::table
