#pragma once
// The table workbook: the corrected tables of the table page written as one XLSX file, one
// worksheet per page or all pages one after the other in one worksheet.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::table {

using Row = std::vector<std::string>;

// One table as the page sends it: the wanted sheet name and its rows (rows may differ in length).
struct SheetIn {
  std::string name;
  std::vector<Row> rows;
};

// Reads an object {"name", "rows"} (other keys ignored) or an array [name, rows]; a cell that is not
// a string is a fault, described as the command layer shows it.
Result<SheetIn> read_sheet_in(const json::Json& v);

// Writes the workbook to `out` (through a temporary file beside it). Errors are the user's texts:
// "Excel 작성 실패: {}" for the writer, "저장하지 못했어요: {}" for the final rename.
Result<void> export_tables_xlsx(const std::filesystem::path& out, const std::vector<SheetIn>& sheets,
                                bool one_sheet, bool header_once);

}  // namespace velmora::table
