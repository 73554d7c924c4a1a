// Gradient saliency: where the picture has most edges. Input: 8-bit grey, rows packed. Output: the
// strength-weighted centre of the interior pixels whose gradient |dx| + |dy| (central differences,
// 0..510) lies strictly above the 70th percentile, in fractions of the picture.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "cutout/focus_math.hpp"

namespace velmora::cutout::detail {
namespace {

constexpr std::uint32_t kSmallestSide = 3;

}  // namespace

Focus saliency_focus(std::span<const std::uint8_t> grey, std::uint32_t width,
                     std::uint32_t height) {
  if (width < kSmallestSide || height < kSmallestSide) return kCentre;
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    return static_cast<int>(grey[std::size_t{y} * width + x]);
  };
  const std::uint32_t inner_w = width - 2;
  const std::uint32_t inner_h = height - 2;
  std::vector<std::uint16_t> strength(std::size_t{inner_w} * inner_h);
  for (std::uint32_t y = 1; y + 1 < height; ++y) {
    for (std::uint32_t x = 1; x + 1 < width; ++x) {
      const int g = std::abs(at(x + 1, y) - at(x - 1, y)) + std::abs(at(x, y + 1) - at(x, y - 1));
      strength[std::size_t{y - 1} * inner_w + (x - 1)] = static_cast<std::uint16_t>(g);
    }
  }

  // The threshold is the value a full ascending sort would put at floor(n * 7 / 10).
  std::vector<std::uint16_t> sorted = strength;
  const std::size_t pick = sorted.size() * 7 / 10;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(pick),
                   sorted.end());
  const std::uint16_t threshold = sorted[pick];

  double sx = 0.0, sy = 0.0, sg = 0.0;
  for (std::uint32_t y = 1; y + 1 < height; ++y) {
    for (std::uint32_t x = 1; x + 1 < width; ++x) {
      const std::uint16_t g = strength[std::size_t{y - 1} * inner_w + (x - 1)];
      if (g <= threshold) continue;
      sx += static_cast<double>(x) * g;
      sy += static_cast<double>(y) * g;
      sg += g;
    }
  }
  if (sg <= 0.0) return kCentre;
  return Focus{static_cast<float>(sx / sg / width), static_cast<float>(sy / sg / height)};
}

}  // namespace velmora::cutout::detail
