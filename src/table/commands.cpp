/*
 * Answers the table commands: each handler takes its arguments from the call, passes the work on
 * and returns JSON or the error. A scan and a stop arrive as separate calls and meet in the shared
 * TableState, where the path links them. A stop therefore needs the same path text the scan was
 * given.
 */
#include "table/commands.hpp"

#include <fmt/format.h>

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "engine/engine_state.hpp"
#include "pdf/pdf.hpp"
#include "table/scan_tables.hpp"
#include "table/table_state.hpp"
#include "table/workbook.hpp"
#include "util/events.hpp"
#include "util/log.hpp"

namespace velmora::table {

// Without a loaded model the scan is refused at once, even for a PDF that needs no OCR.
Result<json::Json> handle_table_scan(command::Call& call) {
  auto runner = engine::check_runner_loaded(engine::app_state(call.app()));
  if (!runner) return fail(runner.error());
  const std::string path = call.args().text("path");
  TableState& state = call.app().features.get<TableState>();
  const TableState::Flag stop = state.begin(path);
  events::EventSink& events = call.app().events;
  // The callback borrows `path` and `events`, and the watch holds a bare pointer to the flag; all
  // three outlive the scan because it finishes within this function. The flag is read only before
  // PDF pages, so a single picture runs to its end.
  const ScanWatch watch{[&](std::size_t done, std::size_t total) {
                          events.emit(kTableProgressEvent, json::Json{{"path", path}, {"done", done}, {"total", total}});
                        },
                        stop.get()};
  auto scanned = logging::log_command_error("표 찾기", scan_tables(**runner, pdf::pdf_env(call.app()), path, watch));
  // Comes before the error check so that a failed or stopped scan is also taken off the state.
  state.end(path, stop);
  if (!scanned) return fail(scanned.error());
  logging::log_line("INFO", logging::format_capped("표 찾기: {} {}쪽 {}행", scanned->name, scanned->pages.size(), total_rows(*scanned)));
  return to_json(*scanned);
}

Result<json::Json> handle_table_stop(command::Call& call) {
  return json::Json(call.app().features.get<TableState>().stop(call.args().text("path")));
}

Result<json::Json> handle_table_save(command::Call& call) {
  const std::string out = call.args().text("out");
  const command::Args& args = call.args();
  auto saved = logging::log_command_error(
      "표 엑셀 저장",
      export_tables_xlsx(out, args.records<SheetIn>("sheets"), args.flag("oneSheet"), args.flag("headerOnce")));
  if (!saved) return std::move(saved).take_error();
  logging::log_line("INFO", logging::format_capped("표 엑셀 저장: {}", out));
  return json::Json(out);
}

}  // namespace velmora::table
