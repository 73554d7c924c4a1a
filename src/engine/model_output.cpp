/*
 * Turns engine errors and tensor shapes into readable text, and raw class scores into shares of
 * one.
 */
#include "engine/model_output.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velmora::engine {

std::string EngineError::display() const {
  switch (kind) {
    case EngineErrorKind::ModelLoad: return "모델 로드 실패: " + message;
    case EngineErrorKind::Inference: return "추론 실패: " + message;
    case EngineErrorKind::Image: return "이미지 처리 실패: " + message;
    case EngineErrorKind::Config: return "설정 오류: " + message;
  }
  return message;
}

std::string shape_text(std::span<const std::int64_t> shape) {
  return fmt::format("[{}]", fmt::join(shape, ", "));
}

std::vector<float> softmax(std::span<const float> values) {
  float m = -std::numeric_limits<float>::infinity();
  for (const float v : values) {
    if (!std::isnan(v) && v > m) m = v;
  }
  std::vector<float> out(values.size());
  float sum = 0.0f;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // With finite scores no exponent is above zero, so exp cannot overflow: 1000 and 999 give 1
    // and about 0.37, which the division below makes about 0.73 and 0.27.
    out[i] = std::exp(values[i] - m);
    sum += out[i];
  }
  for (float& v : out) v /= sum;
  return out;
}

}  // namespace velmora::engine
