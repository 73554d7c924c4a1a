/*
 * Turns the model's probabilities into a mask and works out the subject's frame. The cut-out first
 * drops weak output, then builds the mask, scales it to the photo's size, measures it, checks the
 * share covered and only then frames the subject.
 */
#include "cutout/mask.hpp"

#include <algorithm>
#include <cmath>

#include "cutout/messages.hpp"
#include "util/numeric.hpp"

namespace velmora::cutout::detail {
namespace {

constexpr float kWeakBelow = 0.5f;
constexpr double kSmallestShare = 0.01;
constexpr double kLargestShare = 0.97;
constexpr float kMarginShare = 0.08f;

}  // namespace

bool output_is_weak(std::span<const float> output) {
  bool seen = false;
  float largest = 0.0f;
  for (const float v : output) {
    if (std::isnan(v)) continue;
    if (!seen || v > largest) largest = v;
    seen = true;
  }
  return !seen || largest < kWeakBelow;
}

// The output must hold at least kMapValues values, which the caller checks beforehand.
std::vector<std::uint8_t> probability_to_mask(std::span<const float> output) {
  const std::span<const float> map = output.first(kMapValues);
  std::vector<std::uint8_t> mask(map.size());
  std::transform(map.begin(), map.end(), mask.begin(), [](float v) {
    // Clamping lets NaN through, so it is mapped to 0 first. A probability of 0.5 gives 127.5,
    // rounded to 128.
    if (std::isnan(v)) return std::uint8_t{0};
    return sat_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  });
  return mask;
}

// Corners are inclusive, and they mean something only when the count is above 0.
Footprint measure_foreground(std::span<const std::uint8_t> mask, std::uint32_t width,
                             std::uint32_t height) {
  Footprint f;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = mask.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (row[x] < kForegroundLevel) continue;
      if (f.count == 0) {
        f.x0 = f.x1 = x;
        f.y0 = f.y1 = y;
      } else {
        f.x0 = std::min(f.x0, x);
        f.x1 = std::max(f.x1, x);
        f.y1 = y;  // rows are scanned downwards
      }
      ++f.count;
    }
  }
  return f;
}

std::optional<std::string_view> share_warning(std::uint64_t count, std::uint32_t width,
                                              std::uint32_t height) {
  std::uint64_t area = std::uint64_t{width} * height;
  // Avoids dividing by zero for an empty picture.
  if (area == 0) area = 1;
  const double share = static_cast<double>(count) / static_cast<double>(area);
  if (share < kSmallestShare) return kSubjectTooSmall;
  if (share > kLargestShare) return kSubjectFillsPicture;
  return std::nullopt;
}

// Needs a non-empty footprint; a count of 0 already ends in the too-small warning. Columns 100 to
// 299 give a width of 200, and if that is the longer side, the margin is 16.
SubjectFrame frame_subject(const Footprint& foreground) {
  SubjectFrame frame;
  frame.x = foreground.x0;
  frame.y = foreground.y0;
  frame.width = foreground.x1 - foreground.x0 + 1;
  frame.height = foreground.y1 - foreground.y0 + 1;
  const float longer = static_cast<float>(std::max(frame.width, frame.height));
  frame.margin = sat_cast<std::uint32_t>(std::round(longer * kMarginShare));
  return frame;
}

}  // namespace velmora::cutout::detail
