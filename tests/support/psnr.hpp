#pragma once
// Peak signal-to-noise ratio of two pictures, for judging whether two ways of making one picture
// look the same.
#include <cmath>
#include <cstddef>

#include "image/image.hpp"

namespace velmora::testing {

// Over every sample, in dB: infinity when the pictures are equal, 0 when their shapes differ.
inline double psnr(const image::Image& a, const image::Image& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format()) return 0.0;
  double sum = 0.0;
  const auto pa = a.pixels();
  const auto pb = b.pixels();
  for (std::size_t i = 0; i < pa.size(); ++i) {
    const double d = static_cast<double>(pa[i]) - pb[i];
    sum += d * d;
  }
  if (sum == 0.0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(pa.size()) / sum);
}

}  // namespace velmora::testing
