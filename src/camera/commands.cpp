#include "camera/commands.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/settings.hpp"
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

}  // namespace velmora::camera
