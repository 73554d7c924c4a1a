#include "table/commands.hpp"

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "table/workbook.hpp"
#include "util/log.hpp"

namespace velmora::table {

std::optional<std::string> check_sheet_in(const json::Json& v) {
  auto sheet = read_sheet_in(v);
  if (sheet) return std::nullopt;
  return sheet.error();
}

Result<json::Json> handle_table_save(app::Call& call) {
  const std::string out = call.args().text("out");
  std::vector<SheetIn> sheets;
  for (const json::Json& v : call.args().json("sheets")) {
    auto sheet = read_sheet_in(v);
    if (!sheet) return logging::log_command_error<json::Json>("표 엑셀 저장", fail(sheet.error()));
    sheets.push_back(std::move(*sheet));
  }
  auto saved = logging::log_command_error(
      "표 엑셀 저장", export_tables_xlsx(out, sheets, call.args().flag("oneSheet"), call.args().flag("headerOnce")));
  if (!saved) return std::move(saved).take_error();
  logging::log_line("INFO", fmt::format("표 엑셀 저장: {}", out));
  return json::Json(out);
}

}  // namespace velmora::table
