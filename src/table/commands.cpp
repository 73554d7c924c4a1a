#include "table/commands.hpp"

#include <fmt/format.h>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/pdf_env.hpp"
#include "engine/model_runner.hpp"
#include "table/scan_tables.hpp"
#include "util/log.hpp"

namespace velmora::table {

// Without a loaded model the scan is refused at once, even for a PDF that needs no OCR.
Result<json::Json> handle_table_scan(app::Call& call) {
  auto engine = app::check_engine_loaded(call.app().state);
  if (!engine) return fail(engine.error());
  const std::string path = call.args().text("path");
  const engine::EngineModelRunner runner(std::move(*engine), call.app().state.fine_detection);
  auto scanned = logging::log_command_error("표 찾기", scan_tables(runner, app::pdf_env(call.app()), path));
  if (!scanned) return fail(scanned.error());
  logging::log_line("INFO", fmt::format("표 찾기: {} {}쪽 {}행", scanned->name, scanned->pages.size(), total_rows(*scanned)));
  return to_json(*scanned);
}

}  // namespace velmora::table
