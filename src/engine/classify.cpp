// Classification input geometry and output reading.
#include "engine/classify.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "util/numeric.hpp"

namespace velmora::engine {
namespace {

constexpr float kResizeNumerator = 256.0f;
constexpr float kResizeDenominator = 224.0f;
constexpr std::size_t kTopCount = 5;
constexpr float kSumTolerance = 0.001f;



// The class dimension: the last one that is not 1, or the value count when there is none.
std::size_t class_dimension(std::span<const std::int64_t> shape, std::size_t value_count) {
  std::size_t end = shape.size();
  while (end > 0 && shape[end - 1] == 1) --end;
  // A shape made only of ones means one class; with no shape at all, the value count stands in.
  if (end == 0) return shape.empty() ? value_count : 1;
  // A negative dimension would become a huge count in the cast, so it gives 0, which
  // top_predictions raises to 1.
  return shape[end - 1] < 0 ? 0 : static_cast<std::size_t>(shape[end - 1]);
}

bool is_distribution(std::span<const float> values) {
  float sum = 0.0f;
  for (const float v : values) {
    // Negated so that NaN, which fails both comparisons, also sends the values to softmax.
    if (!(v >= 0.0f && v <= 1.0f)) return false;
    sum += v;
  }
  return std::fabs(sum - 1.0f) < kSumTolerance;
}

}  // namespace

ClassifyLayout classify_layout(std::uint32_t width, std::uint32_t height, std::uint32_t in_w,
                               std::uint32_t in_h) {
  const float target =
      std::round(static_cast<float>(std::max(in_w, in_h)) * kResizeNumerator / kResizeDenominator);
  // Both picture sides must be above zero, as the shorter is the divisor. A 640 x 480 picture for
  // a 224 x 224 input has target 256 and s about 0.533, so it becomes 341 x 256 with the crop at
  // (58, 16).
  const float s = target / static_cast<float>(std::min(width, height));
  ClassifyLayout out;
  // Staying at or above the input size keeps the unsigned crop subtractions from wrapping around.
  out.resized_w = std::max(in_w, round_sat<std::uint32_t>(static_cast<float>(width) * s));
  out.resized_h = std::max(in_h, round_sat<std::uint32_t>(static_cast<float>(height) * s));
  out.crop_x = (out.resized_w - in_w) / 2;
  out.crop_y = (out.resized_h - in_h) / 2;
  return out;
}

std::vector<ClassPrediction> top_predictions(std::span<const float> output,
                                             std::span<const std::int64_t> shape,
                                             std::span<const std::string> labels) {
  if (output.empty()) return {};
  // Capped by the value count, so a shape larger than the output causes no read past its end.
  const std::size_t k = std::min(output.size(), std::max<std::size_t>(1, class_dimension(shape, output.size())));
  const std::span<const float> values = output.first(k);
  const std::vector<float> probs = is_distribution(values)
                                       ? std::vector<float>(values.begin(), values.end())
                                       : softmax(values);

  std::vector<std::size_t> order(k);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indices, since the index is the class id. Equal values keep the lower id first; NaN goes
  // last, which keeps the ordering valid for the sort.
  std::stable_sort(order.begin(), order.end(), [&probs](std::size_t a, std::size_t b) {
    if (std::isnan(probs[b])) return !std::isnan(probs[a]);
    return probs[a] > probs[b];
  });

  std::vector<ClassPrediction> out;
  for (std::size_t i = 0; i < std::min(k, kTopCount); ++i) {
    const std::size_t idx = order[i];
    ClassPrediction p;
    p.class_id = idx;
    p.label = idx < labels.size() ? labels[idx] : fmt::format("class_{}", idx);
    p.confidence = probs[idx];
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace velmora::engine
