/*
 * Turns JSON tables into rows of text and writes them as a styled workbook. An export first plans
 * which rows go to which worksheet, then writes each planned sheet cell by cell, and saves the
 * book last. The plan holds pointers into the caller's tables, not copies, so those tables must
 * stay alive and unchanged until the export returns. Errors travel up as Result values, and the
 * first one ends the work.
 */
#include "table/workbook.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "table/cell_number.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"
#include "xlsx/xlsx.hpp"

namespace velmora::table {

namespace {

using json::Json;

constexpr std::string_view kDefaultSheetName = "표";
constexpr std::uint32_t kHeaderFontRgb = 0xFFFFFF;
constexpr std::uint32_t kHeaderFillRgb = 0x0E7490;
// Whole numbers without a decimal point: "#,##0.##" shows 4500 as "4,500." in spreadsheet programs.
constexpr std::string_view kWholeNumberFormat = "#,##0";
constexpr std::string_view kDecimalNumberFormat = "#,##0.##";
constexpr double kMinColumnWidth = 6;
constexpr double kMaxColumnWidth = 50;
constexpr double kColumnPadding = 2;

// Stops at the first cell that is not a string, so a JSON number or null fails the whole row
// instead of being converted. An empty array gives an empty row.
Result<Row> read_row(const Json& v) {
  if (!v.is_array()) return json::invalid_type(v, "a sequence");
  Row row;
  row.reserve(v.size());
  for (const Json& cell : v) {
    if (!cell.is_string()) return json::invalid_type(cell, "a string");
    row.push_back(cell.get<std::string>());
  }
  return row;
}

Result<std::vector<Row>> read_rows(const Json& v) { return json::read_list<Row>(v, read_row); }

// Characters below U+0080 count 1, every other 2: roughly how wide a cell text shows.
std::size_t text_width(std::string_view s) {
  std::size_t width = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    // The call moves pos forward, which is what ends the loop. Bytes that give no code point count
    // 2 like a wide character; "표1" gives 2 + 1 = 3.
    const auto cp = text::next_code_point(s, pos);
    width += (cp && *cp < 0x80) ? 1 : 2;
  }
  return width;
}

// The texts a row shows: its cells trimmed, without the blank cells at its end (a row padded
// while it was edited, or read with one more column, shows the same).
std::vector<std::string_view> shown_cells(const Row& row) {
  // The views point into the row's own strings and hold only while the row is unchanged. Blanks
  // between filled cells stay, so " A ", "", "B", " " gives "A", "", "B".
  std::vector<std::string_view> cells;
  for (const std::string& c : row) cells.push_back(text::trim(c));
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}

// Holds references, so both formats must outlive it. 4500 takes the whole format, 4500.5 the
// decimal one.
struct NumberFormats {
  const xlsx::Format& whole;
  const xlsx::Format& decimal;
  const xlsx::Format& of(double value) const { return std::trunc(value) == value ? whole : decimal; }
};

struct PlannedSheet {
  std::string name;
  std::vector<const Row*> rows;
};

std::vector<PlannedSheet> plan_sheets(const std::vector<SheetIn>& sheets, bool one_sheet, bool header_once) {
  std::vector<PlannedSheet> plan;
  if (!one_sheet) {
    for (const SheetIn& s : sheets) {
      PlannedSheet& p = plan.emplace_back(PlannedSheet{s.name, {}});
      for (const Row& r : s.rows) p.rows.push_back(&r);
    }
    return plan;
  }
  PlannedSheet& all = plan.emplace_back(PlannedSheet{std::string(kDefaultSheetName), {}});
  // The first table that has rows supplies the header. If no table has rows, header stays nullopt
  // and the plan is one sheet without rows.
  const auto source = std::find_if(sheets.begin(), sheets.end(), [](const SheetIn& s) { return !s.rows.empty(); });
  const auto header = source == sheets.end() ? std::nullopt : std::optional(shown_cells(source->rows.front()));
  for (auto s = sheets.begin(); s != sheets.end(); ++s) {
    for (std::size_t i = 0; i < s->rows.size(); ++i) {
      // Only the first row of a table after source can be dropped: after the header "A", "B", a
      // first row "A ", "B", "" goes, while "A", "C" stays as data. Without s > source the header
      // would match itself and be lost.
      const bool repeated_header =
          header_once && header && s > source && i == 0 && shown_cells(s->rows[0]) == *header;
      if (!repeated_header) all.rows.push_back(&s->rows[i]);
    }
  }
  return plan;
}

Result<void, xlsx::XlsxError> write_sheet(xlsx::Workbook& book, xlsx::SheetNames& names, const PlannedSheet& planned,
                                          const xlsx::Format& header, const NumberFormats& number, bool header_once) {
  auto sheet = book.add_worksheet(names.take(xlsx::clean_sheet_name(planned.name, kDefaultSheetName)));
  if (!sheet) return std::move(sheet).take_error();
  std::vector<std::size_t> widths;
  for (std::size_t r = 0; r < planned.rows.size(); ++r) {
    const Row& row = *planned.rows[r];
    // Rows may differ in length, so widths grows to the longest row met so far and keeps the
    // widths already found.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string& t = row[c];
      Result<void, xlsx::XlsxError> written;
      // Tested before the number case, so a header cell that looks like a number stays text and
      // gets the header style. A blank body cell takes no branch and leaves written at its
      // default, which counts as success.
      if (header_once && r == 0) {
        written = sheet->write_text(r, c, t, &header);
      } else if (const auto value = parse_cell_number(t)) {
        written = sheet->write_number(r, c, *value, &number.of(*value));
      } else if (!t.empty()) {
        written = sheet->write_text(r, c, t);
      }
      if (!written) return written;
      widths[c] = std::max(widths[c], text_width(t));
    }
  }
  for (std::size_t c = 0; c < widths.size(); ++c) {
    // The padding is added before the limits apply: a longest text of 3 gives 5, raised to 6; 10
    // gives 12; 60 gives 62, cut to 50.
    const double width = std::min(kMaxColumnWidth, std::max(kMinColumnWidth, static_cast<double>(widths[c]) + kColumnPadding));
    if (auto set = sheet->set_column_width(c, width); !set) return set;
  }
  if (header_once) sheet->freeze_panes(1, 0);
  return {};
}

}  // namespace

Result<SheetIn> read_sheet_in(const Json& v) {
  SheetIn sheet;
  if (v.is_array()) {
    // The array form carries no keys, so position alone tells name from rows and any length other
    // than 2 is refused.
    if (v.size() != 2) return fail(fmt::format("invalid length {}, expected struct SheetIn with 2 elements", v.size()));
    auto name = json::read_string(v[0]);
    if (!name) return fail(name.error());
    auto rows = read_rows(v[1]);
    if (!rows) return fail(rows.error());
    sheet.name = std::move(*name);
    sheet.rows = std::move(*rows);
    return sheet;
  }
  json::ObjectReader r(v, "SheetIn");
  r.required("name", sheet.name, json::read_string);
  r.required("rows", sheet.rows, read_rows);
  if (!r.ok()) return fail(r.error());
  return sheet;
}


Result<void> export_tables_xlsx(const std::filesystem::path& out, const std::vector<SheetIn>& sheets,
                                bool one_sheet, bool header_once) {
  auto book = xlsx::Workbook::create(out);
  if (!book) return xlsx::xlsx_error_text(xlsx::XlsxResult<void>(std::move(book).take_error()));
  const xlsx::Format header = book->add_format(
      {.bold = true, .font_rgb = kHeaderFontRgb, .fill_rgb = kHeaderFillRgb, .center = true, .number_format = {}});
  const xlsx::Format whole = book->add_format({.number_format = std::string(kWholeNumberFormat)});
  const xlsx::Format decimal = book->add_format({.number_format = std::string(kDecimalNumberFormat)});
  const NumberFormats number{whole, decimal};
  // Shared by all the sheets, because worksheet names must differ within one workbook.
  xlsx::SheetNames names;
  for (const PlannedSheet& planned : plan_sheets(sheets, one_sheet, header_once)) {
    if (auto written = write_sheet(*book, names, planned, header, number, header_once); !written) {
      return xlsx::xlsx_error_text(written);
    }
  }
  // Reached only when every sheet was written; an earlier error returns before the save.
  return xlsx::save_workbook_atomically(*book);
}

}  // namespace velmora::table
