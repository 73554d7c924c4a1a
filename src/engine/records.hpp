#pragma once
// What a model run gives back (OCR lines, detections, class predictions), the engine's error type
// and the small helpers every model runner shares. Picture coordinates are fractions 0..1 of the
// picture, origin top-left.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/model_category.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::engine {

struct OcrLine {
  std::string text;
  float confidence = 0.0f;  // 1.0 for lines taken from a PDF's own text
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
};

struct DetectionBox {
  float x1 = 0.0f;  // edges clamped to 0..1
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  std::uint64_t class_id = 0;
  std::string label;
  float confidence = 0.0f;
};

struct ClassPrediction {
  std::uint64_t class_id = 0;
  std::string label;
  float confidence = 0.0f;  // probability 0..1
};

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

// JSON objects with the fields as keys, in declaration order; floats by the f32 rule.
json::Json to_json(const OcrLine& line);
json::Json to_json(const DetectionBox& box);
json::Json to_json(const ClassPrediction& prediction);

// The list forms shared by every reply and event that carries findings: an array of the objects
// above ([] when empty), or null for an absent list.
json::Json to_json(const std::optional<std::vector<DetectionBox>>& boxes);
json::Json to_json(const std::optional<std::vector<ClassPrediction>>& predictions);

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
