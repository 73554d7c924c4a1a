#include "camera/commands.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "camera/webcam/webcam.hpp"
#include "engine/model_category.hpp"
#include "engine/onnx_engine.hpp"
#include "util/log.hpp"

namespace velmora::camera {

using json::Json;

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
  logging::log_line("INFO", logging::format_capped("카메라 시작: {} ({})", loaded.model_id(), loaded.provider_label()));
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

}  // namespace velmora::camera
