#pragma once
// From word boxes to a table: rows by vertical centre, cells by horizontal gap, columns from the
// narrow cells only, so a title or note wider than 35 % of the page never splits the columns, and
// a line laid across several columns does not join them where the table's rows keep their gaps.
// Every measure is in units of the page picture's height (a horizontal fraction x counts as
// x * aspect), so one set of thresholds fits every picture size. Pure functions, any thread.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace velmora::table {

// Rows top to bottom, each a list of cell texts; every row of one table has as many cells.
using TableRows = std::vector<std::vector<std::string>>;

// The table of the boxes (fractions of a picture of `aspect` = width / height). Boxes whose text
// is blank or whose height is not positive are left out; no boxes give no rows. The rows start at
// the table's own first row (lines above it, a title, are left out) and end with the rows that
// follow the table closely or hold its amounts (a page's footer far below is left out). Columns
// that get no text in any row are removed.
TableRows build_table_grid(std::span<const records::OcrLine> boxes, float aspect);

// Mends the two usual O/0 confusions column by column, in place: a lone "O" among numbers becomes
// "0", and a "0" among marks (○ △ × O X) becomes "O".
void repair_column_marks(TableRows& rows);

// The trimmed, non-empty texts of column `column`, row by row; rows without that cell are skipped.
std::vector<std::string_view> column_texts(const TableRows& rows, std::size_t column);
// The same over the rows after the first (the header).
std::vector<std::string_view> column_body_texts(const TableRows& rows, std::size_t column);

}  // namespace velmora::table
