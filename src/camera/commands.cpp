#include "camera/commands.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/settings.hpp"
#include "app/fingerprint.hpp"
#include "camera/camera_list.hpp"
#include "camera/ffmpeg_addon.hpp"
#include "camera/results_store.hpp"
#include "camera/webcam.hpp"
#include "engine/onnx_engine.hpp"
#include "util/log.hpp"

namespace velmora::camera {

using json::Json;

namespace {

bool is_camera_category(engine::ModelCategory category) {
  return category == engine::ModelCategory::ObjectDetection ||
         category == engine::ModelCategory::Classification;
}

Result<Json> path_reply(Result<std::filesystem::path> path) {
  if (!path) return std::move(path).take_error();
  return Json(path->string());
}

}  // namespace

Result<Json> handle_camera_start(app::Call& call) {
  app::AppState& state = call.app().state;
  auto engine = app::check_engine_loaded(state);
  if (!engine) return std::move(engine).take_error();
  const engine::OnnxEngine& loaded = **engine;
  if (!is_camera_category(loaded.card.category)) return fail(std::string(kCameraCategory));
  {
    const std::lock_guard lock(state.webcam.mutex);
    state.webcam.started = true;
  }
  logging::log_line("INFO", fmt::format("카메라 시작: {} ({})", loaded.model_id(), loaded.provider_label()));
  Json reply = Json::object();
  reply["model_id"] = loaded.model_id();
  reply["category"] = engine::model_category_name(loaded.card.category);
  reply["provider"] = loaded.provider_label();
  return reply;
}

Result<Json> handle_camera_frame(app::Call& call) {
  app::AppState& state = call.app().state;
  {
    const std::lock_guard lock(state.webcam.mutex);
    if (!state.webcam.started) return fail(std::string(kCameraNotStarted));
  }
  const std::optional<std::string_view> body = call.args().bytes();
  if (!body) return fail(std::string(kFrameNotBytes));
  auto engine = app::check_engine_loaded(state);
  if (!engine) return std::move(engine).take_error();
  // The row runs on the blocking pool already, so the frame is analysed here; the request body
  // outlives the handler, so the bytes are read in place.
  const auto* data = reinterpret_cast<const std::uint8_t*>(body->data());
  auto result = camera_frame_task(**engine, std::span(data, body->size()), state.fine_detection.load());
  if (!result) return std::move(result).take_error();
  return result->to_json();
}

Result<Json> handle_camera_stop(app::Call& call) {
  app::AppState& state = call.app().state;
  bool was_started = false;
  {
    const std::lock_guard lock(state.webcam.mutex);
    was_started = state.webcam.started;
    state.webcam.started = false;
  }
  if (was_started) logging::log_line("INFO", "카메라 정지");
  return Json(nullptr);
}

Result<Json> handle_results_save(app::Call& call) {
  const app::Args& args = call.args();
  auto saved = results_save(app::storage_root(call.app().paths), args.text("kind"), args.text("name"),
                            args.text("png"), args.json("meta"), call.app().clock.now());
  if (!saved) return std::move(saved).take_error();
  return saved->to_json();
}

Result<Json> handle_results_log_counts(app::Call& call) {
  const app::Args& args = call.args();
  auto rows = read_count_rows(args.json("counts"));
  if (!rows) return std::move(rows).take_error();
  return path_reply(results_log_counts(app::storage_root(call.app().paths), args.text("kind"),
                                       args.text("source"), *rows, call.app().clock.now()));
}

Result<Json> handle_results_dir(app::Call& call) {
  return path_reply(results_dir(app::storage_root(call.app().paths), call.args().text("kind")));
}

std::optional<std::string> check_count_row(const Json& v) {
  auto row = read_count_row(v);
  if (row) return std::nullopt;
  return row.error();
}

namespace {

std::optional<std::string_view> process_path_list() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? std::optional<std::string_view>(path) : std::nullopt;
}

Json current_addon_status(app::AppContext& app, const std::filesystem::path& app_data) {
  return addon_status_json(addon_status(app_data, app.models_dir, process_path_list()));
}

}  // namespace

Result<Json> handle_ipcam_addon_status(app::Call& call) {
  const auto app_data = app::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  return current_addon_status(call.app(), *app_data);
}

Result<Json> handle_ipcam_install_addon(app::Call& call) {
  const auto app_data = app::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  auto installed = install_ffmpeg_addon(*app_data, call.args().text("source"));
  if (!installed) {
    logging::log_line("ERROR", fmt::format("CCTV 확장팩 설치: {}", installed.error()));
    return std::move(installed).take_error();
  }
  logging::log_line("INFO", fmt::format("CCTV 확장팩 설치: {}", installed->string()));
  return current_addon_status(call.app(), *app_data);
}

Result<Json> handle_ipcam_list(app::Call& call) {
  const auto app_data = app::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  Json list = Json::array();
  for (const CameraConfig& c : load_camera_list(*app_data, app::machine_fingerprint())) {
    list.push_back(camera_config_json(c));
  }
  return list;
}

Result<Json> handle_ipcam_save(app::Call& call) {
  const auto app_data = app::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  std::vector<CameraConfig> cameras;
  for (const Json& item : call.args().json("cameras")) {
    auto camera = read_camera_config(item);
    if (!camera) return std::move(camera).take_error();
    cameras.push_back(std::move(*camera));
  }
  auto saved = save_camera_list(*app_data, app::machine_fingerprint(), cameras);
  if (!saved) return std::move(saved).take_error();
  return Json(nullptr);
}

std::optional<std::string> check_camera_config(const Json& v) {
  auto camera = read_camera_config(v);
  if (camera) return std::nullopt;
  return camera.error();
}

}  // namespace velmora::camera
