#pragma once
// One webcam frame through the loaded model: the header's size, the model's findings and the time
// the model alone took.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/onnx_engine.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::camera {

inline constexpr std::string_view kCameraNotStarted = "카메라가 시작되지 않았습니다";
inline constexpr std::string_view kFrameNotBytes = "프레임 형식 오류 (JPEG 바이트가 필요합니다)";
inline constexpr std::string_view kOcrNotForCamera = "OCR 모델은 카메라에서 지원하지 않습니다";
inline constexpr std::string_view kCameraCategory =
    "실시간 카메라는 객체 탐지·이미지 분류 모델에서만 쓸 수 있습니다. YOLOX-s 나 ResNet50 을 로드하세요.";

// The model kinds that analyse camera frames, the webcam's and the IP cameras' alike.
bool is_camera_category(engine::ModelCategory category);

struct CameraFrameResult {
  // Whole milliseconds of the model run; a steady clock's span in nanoseconds fits 64 bits, so the
  // count does too.
  std::uint64_t ms = 0;
  std::uint32_t width = 0;  // from the header; 0 when it cannot be read
  std::uint32_t height = 0;
  std::optional<std::vector<records::DetectionBox>> detections;
  std::optional<std::vector<records::ClassPrediction>> predictions;

  // {ms, width, height, detections, predictions}, in that order; an absent list is null.
  json::Json to_json() const;
};

// camera_frame_task: reads the size from the header only, then times run_model alone. An engine
// error is its display text; an OCR model's output is refused.
Result<CameraFrameResult> camera_frame_task(const engine::OnnxEngine& engine,
                                            std::span<const std::uint8_t> bytes, bool fine_detection);

}  // namespace velmora::camera
