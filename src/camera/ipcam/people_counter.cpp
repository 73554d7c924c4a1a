/*
 * Loops over the newest frames of a camera: takes one from the shared FrameSlot, runs the model on
 * it, updates the people count if counting is set up, and emits the JPEG with its findings. All
 * this happens in turn on one thread, so the next frame is taken only after the last was emitted.
 * A failed model run is logged and the picture is still sent, without findings.
 */
#include "camera/ipcam/people_counter.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "image/image.hpp"
#include "util/base64.hpp"
#include "util/events.hpp"
#include "util/log.hpp"

namespace velmora::camera {

namespace {

constexpr double kShortestGap = 0.001;  // seconds; two frames closer than this count as this far apart
constexpr float kKeep = 0.85f;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Runs the model on one frame: its size, the time the model took and its findings.
IpcamFrame analyse(const CounterInputs& in, std::string_view jpeg) {
  IpcamFrame frame;
  const auto bytes = bytes_of(jpeg);
  if (auto size = image::read_image_size(bytes, image::guess_image_format(bytes))) {
    frame.width = size->width;
    frame.height = size->height;
  }
  const auto started = std::chrono::steady_clock::now();
  auto output = in.model->run(bytes);
  frame.ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  // At most one of detections and predictions gets set: the output's variant picks which, and an
  // error leaves both unset.
  if (!output) {
    logging::log_line("ERROR", logging::format_capped("CCTV {} 추론 실패: {}", in.id, output.error().display()));
  } else if (auto* found = std::get_if<engine::DetectionOutput>(&*output)) {
    frame.detections = std::move(found->boxes);
  } else if (auto* classes = std::get_if<engine::ClassificationOutput>(&*output)) {
    frame.predictions = std::move(classes->predictions);
  }
  return frame;
}

}  // namespace

json::Json ipcam_frame_json(std::string_view id, std::string_view jpeg, const IpcamFrame& frame) {
  json::Json j = json::Json::object();
  j["id"] = id;
  j["image"] = base64::encode(jpeg);
  j["width"] = frame.width;
  j["height"] = frame.height;
  j["ms"] = frame.ms;
  j["fps"] = json::f32(frame.fps);
  j["detections"] = records::to_json(frame.detections);
  j["predictions"] = records::to_json(frame.predictions);
  j["count"] = frame.count;
  return j;
}

float next_frame_rate(float running, double seconds) {
  const auto instant = static_cast<float>(1.0 / std::max(std::max(seconds, 0.0), kShortestGap));
  // Zero means no rate yet. Example: at 8 fps, a frame 0.1 s after the last has an instant rate of
  // 10, giving 0.85 * 8 + 0.15 * 10 = 8.3.
  return running == 0.0f ? instant : kKeep * running + (1.0f - kKeep) * instant;
}

void people_counter_worker(const CounterInputs& in) {
  CameraHandles& handles = *in.handles;
  auto previous = std::chrono::steady_clock::now();
  float rate = 0.0f;
  while (!handles.stop.load()) {
    bool replay = false;
    std::optional<std::string> jpeg = handles.frames.take(kFrameWait, &replay);
    // An empty slot after the wait is no error; going round again rereads the stop flag.
    if (!jpeg) continue;

    IpcamFrame frame = analyse(in, *jpeg);
    if (in.counting) {
      // Null, unlike an empty list, says that the model gave no boxes result.
      frame.count = counter::count_frame(*in.counting, frame.detections ? &*frame.detections : nullptr,
                                         in.local_time(), replay);
    }
    // Taken after the analysis, so the rate covers waiting and model time together.
    const auto now = std::chrono::steady_clock::now();
    rate = next_frame_rate(rate, std::chrono::duration<double>(now - previous).count());
    previous = now;
    frame.fps = rate;
    in.events.emit(kIpcamFrameEvent, ipcam_frame_json(in.id, *jpeg, frame));
  }
}

}  // namespace velmora::camera
