/*
 * Passes one encoded frame through the loaded model and gathers the picture's size, the findings
 * and the run time into one record. The header is read first, then the model gets the same bytes,
 * and the kind of its output decides which of the two lists is filled. Nothing is kept between
 * frames.
 */
#include "camera/webcam/webcam.hpp"

#include <chrono>
#include <string>
#include <variant>

#include "engine/model_output.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "image/image.hpp"

namespace velmora::camera {

using json::Json;

bool is_camera_category(engine::ModelCategory category) {
  return category == engine::ModelCategory::ObjectDetection || category == engine::ModelCategory::Classification;
}

Json CameraFrameResult::to_json() const {
  Json j = Json::object();
  j["ms"] = ms;
  j["width"] = width;
  j["height"] = height;
  j["detections"] = records::to_json(detections);
  j["predictions"] = records::to_json(predictions);
  return j;
}

Result<CameraFrameResult> camera_frame_task(const engine::OnnxEngine& engine,
                                            std::span<const std::uint8_t> bytes, bool fine_detection) {
  CameraFrameResult result;
  // The frame goes on to the model even when its header cannot be read: the model's decoder then
  // gives the reason.
  if (auto size = image::read_image_size(bytes, image::guess_image_format(bytes))) {
    result.width = size->width;
    result.height = size->height;
  }

  const auto started = std::chrono::steady_clock::now();
  auto output = engine::run_model(engine, bytes, fine_detection);
  // Taken before the output is examined, so the span covers the model run alone; the cast below
  // drops fractions, 12.9 ms becoming 12.
  const auto elapsed = std::chrono::steady_clock::now() - started;
  result.ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  if (!output) return fail(output.error().display());

  if (auto* found = std::get_if<engine::DetectionOutput>(&*output)) {
    // The list is moved out of the output; the other one stays absent and becomes null in the
    // JSON.
    result.detections = std::move(found->boxes);
  } else if (auto* classes = std::get_if<engine::ClassificationOutput>(&*output)) {
    result.predictions = std::move(classes->predictions);
  } else {
    return fail(std::string(kOcrNotForCamera));
  }
  return result;
}

}  // namespace velmora::camera
