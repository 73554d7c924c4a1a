// The handlers of the application's own commands: system facts, the storage and log folders, the
// desktop opener, picture previews and the preferences. The logic lives in desktop.cpp and
// preferences.cpp; these read the arguments and reach the application's state.
#include "app/app_commands.hpp"

#include <span>

#include "app/desktop.hpp"
#include "app/dispatcher.hpp"
#include "app/preferences.hpp"
#include "app/setup.hpp"
#include "command/app_context.hpp"
#include "command/settings.hpp"
#include "db/db.hpp"
#include "engine/engine_state.hpp"
#include "engine/onnx_engine.hpp"
#include "pdf/pdf.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::app {

using json::Json;

Result<Json> handle_get_system_info(command::Call& call) {
  engine::AppState& state = engine::app_state(call.app());
  const std::shared_ptr<const engine::OnnxEngine> engine = state.engine.loaded();
  Json info = Json::object();
  info["app_version"] = kAppVersion;
  info["models_dir"] = text::to_valid_utf8(call.app().models_dir.native());
  info["execution_provider"] = engine ? Json(engine->provider_label()) : Json("-");
  info["current_model"] = engine ? Json(engine->model_id()) : Json(nullptr);
  const auto db_path = db::open_db_path(call.app().features.get<db::HistorySlot>());
  info["db_path"] = db_path ? Json(*db_path) : Json(nullptr);
  info["pdf_engine_ready"] = is_pdf_engine_present(call.app().models_dir);
  info["edition"] = kBuildLabel;
  // No graphics-card execution provider exists in this build.
  info["gpu_build"] = false;
  info["cpu_only"] = state.cpu_only_flag.load();
  return info;
}

Result<Json> handle_storage_info(command::Call& call) { return storage_info(call.app().paths); }

Result<Json> handle_set_storage_dir(command::Call& call) {
  const auto path = call.args().text_or_null("path");
  return set_storage_dir(call.app().paths,
                         path ? std::optional<std::string_view>(*path) : std::nullopt);
}

Result<Json> handle_log_dir(command::Call&) { return log_dir(logging::log_path()); }

Result<Json> handle_open_path(command::Call& call) {
  return open_path(call.app().opener, call.args().text("path"));
}

Result<Json> handle_open_url(command::Call& call) {
  return open_url(call.app().opener, call.args().text("url"));
}

// A page picture a scan left undrawn is drawn first, from the record in the scan's folder.
Result<Json> handle_read_image_as_data_url(command::Call& call) {
  const std::string path = call.args().text("filePath");
  if (auto drawn = pdf::draw_recorded_pages(pdf::pdf_env(call.app()), std::span(&path, 1)); !drawn) {
    return fail(drawn.error());
  }
  return read_image_as_data_url(path);
}

Result<Json> handle_set_cpu_only(command::Call& call) {
  command::AppContext& app = call.app();
  auto done = set_cpu_only(engine::app_state(app).engine, engine::app_state(app).cpu_only_flag, app.paths, call.args().flag("cpuOnly"));
  if (!done) return std::move(done).take_error();
  return Json(nullptr);
}

Result<Json> handle_set_detect_fine(command::Call& call) {
  set_detect_fine(engine::app_state(call.app()).fine_detection, call.args().flag("on"));
  return Json(nullptr);
}

Result<Json> handle_our_biz_no(command::Call& call) { return Json(our_biz_no(call.app().paths)); }

Result<Json> handle_set_our_biz_no(command::Call& call) {
  return command::reply_result(set_our_biz_no(call.app().paths, call.args().text("bizNo")));
}

}  // namespace velmora::app
