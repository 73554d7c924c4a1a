#pragma once
// The analysis side of a running camera: takes the newest frame from the FrameSlot, runs the model
// the camera was started with, counts people crossing the count line when the camera has one, and
// sends every analysed frame to the page as "ipcam-frame".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/ipcam/ipcam_capture.hpp"
#include "counter/counting.hpp"
#include "engine/model_runner.hpp"
#include "util/json.hpp"

namespace velmora::events {
class EventSink;
}

namespace velmora::camera {

inline constexpr std::string_view kIpcamFrameEvent = "ipcam-frame";

// One analysed frame as the page gets it.
struct IpcamFrame {
  std::uint32_t width = 0;  // from the JPEG header; 0 when unreadable
  std::uint32_t height = 0;
  std::uint64_t ms = 0;     // the model run in whole milliseconds
  float fps = 0.0f;         // running frame rate
  std::optional<std::vector<records::DetectionBox>> detections;
  std::optional<std::vector<records::ClassPrediction>> predictions;
  json::Json count;         // null without counting
};

// {id, image, width, height, ms, fps, detections, predictions, count}; the image is the JPEG's bytes
// in padded Base64, exactly as received.
json::Json ipcam_frame_json(std::string_view id, std::string_view jpeg, const IpcamFrame& frame);

// The running frame rate after a frame `seconds` after the one before (0 when the clock went back):
// the first frame's rate as it is, then 0.85 of the old rate and 0.15 of the new one.
float next_frame_rate(float running, double seconds);

struct CounterInputs {
  events::EventSink& events;
  std::string id;
  std::optional<counter::CountingContext> counting;  // none: frames are shown, nothing is counted
  std::shared_ptr<const engine::ModelRunner> model;  // the model loaded when the camera started
  std::shared_ptr<CameraHandles> handles;
  std::function<counter::LocalTime()> local_time = counter::local_time_now;
};

inline constexpr std::chrono::milliseconds kFrameWait{500};

// The counting thread's body; returns once it sees the stop flag.
void people_counter_worker(const CounterInputs& in);

}  // namespace velmora::camera
