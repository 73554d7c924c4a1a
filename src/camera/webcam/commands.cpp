/*
 * Runs the webcam session through the commands that start it, send its frames and stop it. The
 * handlers share one flag in the camera state's webcam slot, read and written under that slot's
 * mutex. A start needs a loaded detection or classification model and raises the flag; a frame is
 * refused until then, and is otherwise analysed within the call and answered as JSON. No frame or
 * finding is kept in the slot.
 */
#include "camera/commands.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "camera/camera_state.hpp"
#include "camera/webcam/webcam.hpp"
#include "command/app_context.hpp"
#include "command/call.hpp"
#include "engine/engine_state.hpp"
#include "engine/model_category.hpp"
#include "engine/onnx_engine.hpp"
#include "util/log.hpp"

namespace velmora::camera {

using json::Json;

Result<Json> handle_camera_start(command::Call& call) {
  engine::AppState& state = engine::app_state(call.app());
  WebcamSlot& webcam = call.app().features.get<CameraState>().webcam;
  auto engine = engine::check_engine_loaded(state);
  if (!engine) return std::move(engine).take_error();
  const engine::OnnxEngine& loaded = **engine;
  if (!is_camera_category(loaded.card.category)) return fail(std::string(kCameraCategory));
  {
    // Raised after both checks, so a refused start leaves the flag as it was.
    const std::lock_guard lock(webcam.mutex);
    webcam.started = true;
  }
  logging::log_line("INFO", logging::format_capped("카메라 시작: {} ({})", loaded.model_id(), loaded.provider_label()));
  Json reply = Json::object();
  reply["model_id"] = loaded.model_id();
  reply["category"] = engine::model_category_name(loaded.card.category);
  reply["provider"] = loaded.provider_label();
  return reply;
}

Result<Json> handle_camera_frame(command::Call& call) {
  engine::AppState& state = engine::app_state(call.app());
  WebcamSlot& webcam = call.app().features.get<CameraState>().webcam;
  {
    // The lock covers the flag alone: a stop need not wait for the model, and a frame already past
    // this point still gets its answer.
    const std::lock_guard lock(webcam.mutex);
    if (!webcam.started) return fail(std::string(kCameraNotStarted));
  }
  const std::optional<std::string_view> body = call.args().bytes();
  if (!body) return fail(std::string(kFrameNotBytes));
  // Asked for again at each frame; nothing from the start but the flag is relied on.
  auto engine = engine::check_engine_loaded(state);
  if (!engine) return std::move(engine).take_error();
  // The row runs on the blocking pool already, so the frame is analysed here; the request body
  // outlives the handler, so the bytes are read in place.
  const auto* data = reinterpret_cast<const std::uint8_t*>(body->data());
  auto result = camera_frame_task(**engine, std::span(data, body->size()), state.fine_detection.load());
  if (!result) return std::move(result).take_error();
  return result->to_json();
}

Result<Json> handle_camera_stop(command::Call& call) {
  WebcamSlot& webcam = call.app().features.get<CameraState>().webcam;
  bool was_started = false;
  {
    const std::lock_guard lock(webcam.mutex);
    // The old value is kept so that a repeated stop logs nothing; it still answers null.
    was_started = webcam.started;
    webcam.started = false;
  }
  if (was_started) logging::log_line("INFO", "카메라 정지");
  return Json(nullptr);
}

}  // namespace velmora::camera
