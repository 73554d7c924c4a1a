#include "engine/quality.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

namespace {

constexpr float kLongSide = 1000.0f;
constexpr std::uint32_t kMinSide = 3;

// Sizes that fit within `tw` x `th` with the picture's aspect ratio kept, each at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                                   std::uint32_t th) {
  const double ratio = std::min(static_cast<double>(tw) / w, static_cast<double>(th) / h);
  const auto side = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::llround(v * ratio)), 1);
  };
  return {side(w), side(h)};
}

double laplacian_variance(const image::ImageView& grey) {
  if (grey.height < 3 || grey.width < 3) return 0.0;
  double sum = 0.0;
  double squares = 0.0;
  for (std::uint32_t y = 1; y + 1 < grey.height; ++y) {
    const std::uint8_t* up = grey.row(y - 1);
    const std::uint8_t* mid = grey.row(y);
    const std::uint8_t* down = grey.row(y + 1);
    // Integer per row (|L| <= 1020), double across rows.
    std::int64_t row_sum = 0;
    std::int64_t row_squares = 0;
    for (std::uint32_t x = 1; x + 1 < grey.width; ++x) {
      const int l = up[x] + down[x] + mid[x - 1] + mid[x + 1] - 4 * mid[x];
      row_sum += l;
      row_squares += l * l;
    }
    sum += static_cast<double>(row_sum);
    squares += static_cast<double>(row_squares);
  }
  const double n = static_cast<double>(grey.width - 2) * static_cast<double>(grey.height - 2);
  const double mean = sum / n;
  return squares / n - mean * mean;
}

}  // namespace

double sharpness_score(const image::ImageView& picture) {
  if (picture.empty()) return 0.0;
  const std::uint32_t w = std::max<std::uint32_t>(picture.width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(picture.height, 1);
  const float scale = std::min(kLongSide / static_cast<float>(std::max(w, h)), 1.0f);
  const std::uint32_t tw = std::max(static_cast<std::uint32_t>(static_cast<float>(w) * scale), kMinSide);
  const std::uint32_t th = std::max(static_cast<std::uint32_t>(static_cast<float>(h) * scale), kMinSide);

  image::Image scaled;
  image::ImageView source = picture;
  if (tw != w || th != h) {
    const auto [nw, nh] = fit_within(w, h, tw, th);
    auto resized = image::resize_image(picture, nw, nh, image::Filter::Triangle);
    if (!resized) return 0.0;
    scaled = std::move(*resized);
    source = scaled.view();
  }
  if (source.format == image::PixelFormat::Grey8) return laplacian_variance(source);
  const image::Image grey = image::convert_image(source, image::PixelFormat::Grey8);
  return laplacian_variance(grey.view());
}

}  // namespace velmora::engine
