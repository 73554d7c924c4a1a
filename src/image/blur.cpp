// gaussian_blur: separable Gaussian, the same taps along rows and columns, edge pixels repeated
// outside the picture. The horizontal pass keeps 32-bit floats; only the final value is rounded.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/detail.hpp"

namespace velmora::image {
namespace {

std::vector<float> gaussian_taps(std::uint32_t taps, float sigma) {
  std::vector<double> w(taps);
  const double mid = (taps - 1) / 2.0;
  double sum = 0.0;
  for (std::uint32_t i = 0; i < taps; ++i) {
    const double d = (i - mid) / sigma;
    w[i] = std::exp(-d * d / 2.0);
    sum += w[i];
  }
  std::vector<float> out(taps);
  for (std::uint32_t i = 0; i < taps; ++i) out[i] = static_cast<float>(w[i] / sum);
  return out;
}

// dst[i] += wk * src[i] for every i < n, four samples at a time (the same arithmetic per sample).
void add_scaled(float* dst, const float* src, float wk, std::size_t n) {
  using Lanes = float __attribute__((vector_size(16)));
  const Lanes w = {wk, wk, wk, wk};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Lanes d, s;
    std::memcpy(&d, dst + i, sizeof d);
    std::memcpy(&s, src + i, sizeof s);
    d += w * s;
    std::memcpy(dst + i, &d, sizeof d);
  }
  for (; i < n; ++i) dst[i] += wk * src[i];
}

template <std::uint32_t Ch>
void blur_typed(const ImageView& in, const std::vector<float>& w, Image& out) {
  const std::uint32_t width = in.width;
  const std::uint32_t height = in.height;
  const auto radius = static_cast<std::int64_t>(w.size() / 2);
  const std::size_t row_len = std::size_t{width} * Ch;
  std::vector<float> horizontal(row_len * height);
  // Each source row is widened to floats with `radius` edge pixels repeated on both sides, then
  // every output sample gathers its taps in order; the loop over samples runs innermost so that
  // neighbouring samples are computed side by side.
  std::vector<float> padded((std::size_t{width} + 2 * static_cast<std::size_t>(radius)) * Ch);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = in.row(y);
    for (std::size_t p = 0; p < padded.size() / Ch; ++p) {
      const std::int64_t sx = std::clamp<std::int64_t>(static_cast<std::int64_t>(p) - radius, 0, width - 1);
      for (std::uint32_t c = 0; c < Ch; ++c) padded[p * Ch + c] = src[sx * Ch + c];
    }
    float* dst = horizontal.data() + row_len * y;
    std::fill(dst, dst + row_len, 0.0f);
    for (std::size_t k = 0; k < w.size(); ++k) add_scaled(dst, padded.data() + k * Ch, w[k], row_len);
  }
  std::vector<float> acc(row_len);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::size_t k = 0; k < w.size(); ++k) {
      const std::int64_t sy = std::clamp<std::int64_t>(std::int64_t{y} + static_cast<std::int64_t>(k) - radius, 0, height - 1);
      const float* src = horizontal.data() + row_len * static_cast<std::size_t>(sy);
      add_scaled(acc.data(), src, w[k], row_len);
    }
    std::uint8_t* dst = out.row(y);
    for (std::size_t i = 0; i < row_len; ++i) dst[i] = static_cast<std::uint8_t>(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
  }
}

}  // namespace

Image gaussian_blur(const ImageView& picture, std::uint32_t taps, float sigma) {
  if (taps == 0 || taps % 2 == 0 || !(sigma > 0.0f) || picture.empty()) return copy_image(picture);
  Image out = allocate_unchecked(picture.width, picture.height, picture.format);
  const std::vector<float> w = gaussian_taps(taps, sigma);
  switch (picture.format) {
    case PixelFormat::Grey8: blur_typed<1>(picture, w, out); break;
    case PixelFormat::Rgb8: blur_typed<3>(picture, w, out); break;
    case PixelFormat::Rgba8: blur_typed<4>(picture, w, out); break;
  }
  return out;
}

}  // namespace velmora::image
