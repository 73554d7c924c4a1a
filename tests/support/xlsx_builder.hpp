#pragma once
// Small XLSX workbooks written with libxlsxwriter for tests: sheets of texts, numbers and dates.
#include <xlsxwriter.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::testing {

struct XlsxDate {
  int year = 0, month = 0, day = 0;
};
// Empty, text, number or a date written with a date format (read back as a date serial).
using XlsxValue = std::variant<std::monostate, std::string, double, XlsxDate>;
using XlsxRow = std::vector<XlsxValue>;

// One sheet to write: named so it never clashes with the reader's XlsxSheet of xlsx_read_back.hpp.
struct SheetToWrite {
  std::string name;
  std::vector<std::pair<std::uint32_t, XlsxRow>> rows;  // sheet row index and its cells from column A
};

// False when libxlsxwriter refuses to write the file.
inline bool write_xlsx(const std::filesystem::path& path, const std::vector<SheetToWrite>& sheets) {
  lxw_workbook* book = workbook_new(path.c_str());
  if (book == nullptr) return false;
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, "yyyy-mm-dd");
  for (const SheetToWrite& s : sheets) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, s.name.c_str());
    for (const auto& [row, cells] : s.rows) {
      for (std::size_t c = 0; c < cells.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        if (const auto* t = std::get_if<std::string>(&cells[c])) {
          worksheet_write_string(sheet, row, col, t->c_str(), nullptr);
        } else if (const auto* n = std::get_if<double>(&cells[c])) {
          worksheet_write_number(sheet, row, col, *n, nullptr);
        } else if (const auto* d = std::get_if<XlsxDate>(&cells[c])) {
          lxw_datetime when = {d->year, d->month, d->day, 0, 0, 0};
          worksheet_write_datetime(sheet, row, col, &when, date);
        }
      }
    }
  }
  return workbook_close(book) == LXW_NO_ERROR;
}

}  // namespace velmora::testing
