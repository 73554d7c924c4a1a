#pragma once
// What a model run gives back (OCR lines, detections, class predictions, as records/ defines them),
// the engine's error type and the small helpers every model runner shares.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/model_category.hpp"
#include "records/records.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::engine {

using records::ClassPrediction;
using records::DetectionBox;
using records::OcrLine;

struct OcrOutput {
  std::vector<OcrLine> lines;  // reading order, in fractions of the picture that was given
  std::string text;            // the lines joined
  float confidence = 0.0f;     // mean line confidence
  // The same lines as read on the straightened picture, where a row's words share one level;
  // empty when the picture was read as it came.
  std::vector<OcrLine> level_lines;
};

struct ClassificationOutput {
  std::vector<ClassPrediction> predictions;  // at most five, most probable first
};

struct DetectionOutput {
  std::vector<DetectionBox> boxes;
};

using ModelOutput = std::variant<OcrOutput, ClassificationOutput, DetectionOutput>;

enum class EngineErrorKind { ModelLoad, Inference, Image, Config };

struct EngineError {
  EngineErrorKind kind = EngineErrorKind::Inference;
  std::string message;

  // The text users and logs see: a fixed Korean prefix by kind, then the message.
  std::string display() const;
};

inline EngineError model_load_error(std::string message) {
  return {EngineErrorKind::ModelLoad, std::move(message)};
}
inline EngineError inference_error(std::string message) {
  return {EngineErrorKind::Inference, std::move(message)};
}
inline EngineError image_error(std::string message) {
  return {EngineErrorKind::Image, std::move(message)};
}
inline EngineError config_error(std::string message) {
  return {EngineErrorKind::Config, std::move(message)};
}

// A value or an EngineError: engine callers branch on the kind.
template <class T>
using EngineResult = Result<T, EngineError>;

// A tensor shape as error messages write it: "[1, 640, 480]".
std::string shape_text(std::span<const std::int64_t> shape);

// exp(x - max) / sum, in single precision; NaN values are passed over when taking the maximum.
std::vector<float> softmax(std::span<const float> values);

}  // namespace velmora::engine
