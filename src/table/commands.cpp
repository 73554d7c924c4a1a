#include "table/commands.hpp"

#include <fmt/format.h>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/pdf_env.hpp"
#include "engine/engine.hpp"
#include "table/scan_tables.hpp"
#include "table/workbook.hpp"
#include "util/log.hpp"

namespace velmora::table {

// Without a loaded model the scan is refused at once, even for a PDF that needs no OCR.
Result<json::Json> handle_table_scan(app::Call& call) {
  auto runner = app::check_runner_loaded(call.app().state);
  if (!runner) return fail(runner.error());
  const std::string path = call.args().text("path");
  auto scanned = logging::log_command_error("표 찾기", scan_tables(**runner, app::pdf_env(call.app()), path));
  if (!scanned) return fail(scanned.error());
  logging::log_line("INFO", fmt::format("표 찾기: {} {}쪽 {}행", scanned->name, scanned->pages.size(), total_rows(*scanned)));
  return to_json(*scanned);
}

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
