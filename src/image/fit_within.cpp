/*
 * Scales a size by the smaller of the two box-to-side ratios so that both sides fit: 4000 x 3000
 * in a 1000 x 1000 box uses 0.25 and gives 1000 x 750. A side that would round to 0 becomes 1.
 */
#include <algorithm>

#include "image/image.hpp"
#include "util/numeric.hpp"

namespace velmora::image {

ImageSize fit_within(ImageSize size, std::uint32_t box_w, std::uint32_t box_h) {
  if (size.width == 0 || size.height == 0) return {1, 1};
  const double ratio = std::min(static_cast<double>(box_w) / size.width, static_cast<double>(box_h) / size.height);
  const auto side = [ratio](std::uint32_t v) { return std::max<std::uint32_t>(round_sat<std::uint32_t>(v * ratio), 1); };
  return {side(size.width), side(size.height)};
}

}  // namespace velmora::image
