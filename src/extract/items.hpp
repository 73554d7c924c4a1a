#pragma once
// The item lines of a document: a receipt's lines of name, quantity and price, and a table's rows
// read by the columns its heading names.
#include <vector>

#include "extract/layout.hpp"
#include "records/records.hpp"

namespace velmora::extract::detail {

// The items of the rows, in line order. A name row followed by a row of numbers is one line. With a
// heading row (a name column and a number column), its columns decide: the row number or date
// before the name, a size or unit column, remarks and the tax column are no part of an item, and
// the numbers fall to quantity, price and amount in the heading's order. Without one, every line
// that reads as an item is taken.
// `doc_date` (YYYY-MM-DD, or empty): a line starting with its month and day prints them in date
// columns the heading may not name.
std::vector<records::LineItem> find_items(const std::vector<Row>& rows, std::string_view doc_date = {});

// A line carried over from the page before ("전페이지 이월", "이 월"), counted on that page already.
bool carried_forward(std::string_view name);

}  // namespace velmora::extract::detail
