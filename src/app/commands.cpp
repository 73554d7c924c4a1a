/*
 * Answers page commands by joining three things: the arguments read from the Call, the shared
 * application state, and the photo, storage and desktop functions that do the work. Most handlers
 * only pass values on and return the JSON or error they get. The photo handlers first turn JSON
 * records into typed presets and options, and a photo run is prepared here but started only after
 * its answer has gone out. The two check functions use the same record readers, so a record is
 * judged by the same rules in the argument check and in the handler.
 */
#include "app/commands.hpp"

#include "app/app_context.hpp"
#include "app/log.hpp"
#include "app/settings.hpp"
#include "engine/onnx_engine.hpp"
#include "app/setup.hpp"
#include "app/shell_commands.hpp"
#include "photo/commands.hpp"
#include "photo/photo_run.hpp"
#include "photo/preset.hpp"
#include "util/text.hpp"

namespace velmora::app {

using json::Json;

namespace {

// Drops the value and keeps only the error text; an empty optional means the record was accepted.
template <class T>
std::optional<std::string> fault_of(const Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

}  // namespace

Result<Json> handle_get_system_info(Call& call) {
  AppState& state = call.app().state;
  std::shared_ptr<const engine::OnnxEngine> engine;
  {
    // The lock covers only the copy of the shared pointer. The copy keeps the engine alive while
    // its labels are read below, even if another thread replaces it meanwhile.
    std::lock_guard lock(state.engine.mutex);
    engine = state.engine.engine;
  }
  Json info = Json::object();
  info["app_version"] = kAppVersion;
  // A native path may hold bytes that are not UTF-8, and encode_answer refuses such strings, so
  // one odd folder name would cost the whole answer.
  info["models_dir"] = text::to_valid_utf8(call.app().models_dir.native());
  info["execution_provider"] = engine ? Json(engine->provider_label()) : Json("-");
  info["current_model"] = engine ? Json(engine->model_id()) : Json(nullptr);
  // Gives up this handler's share before waiting for the history lock, so a replaced engine is not
  // kept in memory by this request. The two locks are never held together.
  engine.reset();
  {
    std::lock_guard lock(state.history_db.mutex);
    info["db_path"] = state.history_db.path ? Json(*state.history_db.path) : Json(nullptr);
    info["pdf_engine_ready"] = is_pdf_engine_present(call.app().models_dir);
    info["edition"] = kBuildLabel;
    // No graphics-card execution provider exists in this build.
    info["gpu_build"] = false;
    info["cpu_only"] = state.cpu_only_flag.load();
  }
  return info;
}

Result<Json> handle_blur_video_stop(Call& call) {
  const std::string id = call.args().text("id");
  // True means the job's flag was set, not that the job has ended; an unknown id gives false.
  return Json(call.app().features.blur->video_jobs.stop(id));
}

Result<Json> handle_photo_default_out(Call& call) {
  return reply_result(photo::photo_default_out(storage_root(call.app().paths)));
}

Result<Json> handle_photo_presets(Call&) { return photo::photo_presets(); }

namespace {

// Both flags are read at the moment of the call, so each preview or run starts from the settings
// then in force.
photo::PhotoModels photo_models(AppContext& app) {
  return photo::PhotoModels{app.features.photo->detector, app.features.photo->cutout,
                            app.state.registry.models_dir, app.state.cpu_only_flag.load(),
                            app.state.fine_detection.load()};
}

}  // namespace

Result<Json> handle_photo_preview(Call& call) {
  // The preset is read before the options, so when both are faulty the answer names the preset's
  // fault.
  auto preset = photo::read_preset(call.args().json("preset"));
  if (!preset) return std::move(preset).take_error();
  auto options = photo::read_photo_options(&call.args().json("options"));
  if (!options) return std::move(options).take_error();
  return photo::photo_preview(std::filesystem::path(call.args().text("path")), *preset, *options,
                              photo_models(call.app()));
}

Result<Json> handle_photo_run(Call& call) {
  auto presets = photo::read_presets(call.args().json("presets"));
  if (!presets) return std::move(presets).take_error();
  auto options = photo::read_photo_options(&call.args().json("options"));
  if (!options) return std::move(options).take_error();
  photo::PhotoRunRequest request{call.args().text("id"), call.args().text_list("paths"),
                                 std::move(*presets), std::move(*options),
                                 call.args().text_or_null("out")};
  AppContext& app = call.app();
  auto run = photo::prepare_photo_run(std::move(request), photo_models(app), storage_root(app.paths),
                                      app.features.photo->jobs, app.events);
  if (!run) return std::move(run).take_error();
  // The work is handed over, not run here: the dispatcher starts it once the reply has been sent,
  // and drops it if the handler's answer is an error.
  call.start_after_reply("photo run", std::move(run->work));
  return Json(std::move(run->out_dir));
}

Result<Json> handle_photo_stop(Call& call) {
  return Json(call.app().features.photo->jobs.stop(call.args().text("id")));
}

Result<Json> handle_storage_info(Call& call) { return storage_info(call.app().paths); }

Result<Json> handle_set_storage_dir(Call& call) {
  // A null argument becomes an absent path, which set_storage_dir treats like a blank one: back to
  // the default folder.
  const auto path = call.args().text_or_null("path");
  return set_storage_dir(call.app().paths,
                         path ? std::optional<std::string_view>(*path) : std::nullopt);
}

Result<Json> handle_log_dir(Call&) { return log_dir(log_path()); }

Result<Json> handle_open_path(Call& call) {
  return open_path(call.app().opener, call.args().text("path"));
}

Result<Json> handle_open_url(Call& call) {
  return open_url(call.app().opener, call.args().text("url"));
}

Result<Json> handle_read_image_as_data_url(Call& call) {
  return read_image_as_data_url(call.args().text("filePath"));
}

std::optional<std::string> check_preset(const Json& v) { return fault_of(photo::read_preset(v)); }

std::optional<std::string> check_photo_options(const Json& v) {
  return fault_of(photo::read_photo_options(&v));
}

}  // namespace velmora::app
