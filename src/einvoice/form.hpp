#pragma once
// The printed electronic tax invoice (전자세금계산서) read as a grid (read_tax_invoice_form): the recognised lines are
// rebuilt into rows, the page is recognised by its fixed headings, and each field is read from
// where its printed label sits (the same row to the right, the band just under a heading, or the
// supplier's left or the buyer's right half). Positions are fractions 0..1 of the page, origin
// top-left; comparisons are in single precision.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "einvoice/einvoice.hpp"
#include "records/records.hpp"

namespace velmora::einvoice {

// One recognised line as the form reader sees it; the confidence plays no part.
struct FormCell {
  std::string text;
  float x1 = 0.0f;
  float x2 = 0.0f;
  float yc = 0.0f;  // (y1 + y2) / 2
  float h = 0.0f;   // y2 - y1; 0 when not known
};

// Cells of one row, left to right; never empty. The row's y is the yc of its first cell.
using FormRow = std::vector<FormCell>;

enum class FormSide { kLeft, kRight, kEither };

// Where a label was found: its row and the left edge of the cell of its first character and the
// right edge of the cell of its last.
struct LabelSpan {
  std::size_t row = 0;
  float x_start = 0.0f;
  float x_end = 0.0f;
};

// The lines as rows: sorted by yc then x1 (a stable sort in the total order of floats); a cell
// joins the last row when its yc is within 0.004 of that row's y; each row then sorted by x1.
std::vector<FormRow> form_rows(std::span<const records::OcrLine> lines);

// All cell texts row by row without any White_Space character.
std::string compact_form_text(std::span<const FormRow> rows);

// The page is a tax-invoice form when its compact text holds "계산서", "승인번호" and "작성일자".
bool is_tax_invoice_form_text(std::string_view compact);


// The first span of `label` from the top; with a side, the first whose centre lies on that half.
std::optional<LabelSpan> find_label(std::span<const FormRow> rows, std::string_view label, FormSide side);

// The first occurrence of `label` in the non-White_Space characters of the row's cells whose x1
// is at least from_x - 0.0001; a label may span cells. `row` of the answer is 0.
std::optional<LabelSpan> find_label_span(std::span<const FormCell> cells, std::string_view label, float from_x);

// The cells' texts read as rows (grouped as form_rows does): rows joined by a blank, cells of a
// row by a blank where the gap to the previous cell is over 0.006; trimmed.
std::string group_rows_by_y(std::vector<FormCell> cells);

// A date text as "YYYY-MM-DD": eight or more digits without "-", "." or "/" are read as
// year, month and day; otherwise the first three digit runs when they read as a date
// ("2024. 1. 5"); else the trimmed text itself.
std::string normalize_date_text(std::string_view text);

}  // namespace velmora::einvoice
