#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "blur/blur.hpp"
#include "util/ascii.hpp"
#include "util/file_naming.hpp"
#include "util/numeric.hpp"

namespace velmora::blur {

namespace {

struct Box {
  std::uint32_t left, top, right, bottom;
};

// Bounds in single precision, as the fields are: the page's fractions round the way it expects.
Box pixel_box(const Spot& spot, std::uint32_t width, std::uint32_t height) {
  const float g = spot.kind == "face" ? 0.2f : 0.1f;
  const float gx = (spot.x2 - spot.x1) * g;
  const float gy = (spot.y2 - spot.y1) * g;
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  return Box{
      sat_cast<std::uint32_t>(std::max(spot.x1 - gx, 0.0f) * w),
      sat_cast<std::uint32_t>(std::max(spot.y1 - gy, 0.0f) * h),
      sat_cast<std::uint32_t>(std::ceil(std::min(spot.x2 + gx, 1.0f) * w)),
      sat_cast<std::uint32_t>(std::ceil(std::min(spot.y2 + gy, 1.0f) * h)),
  };
}

void fill_cell_with_mean(image::Image& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                         std::uint32_t y1) {
  std::uint64_t sum[3] = {0, 0, 0};
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* p = picture.row(y) + std::size_t{x0} * 3;
    for (std::uint32_t x = x0; x < x1; ++x, p += 3) {
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
  }
  const std::uint64_t count = std::uint64_t{x1 - x0} * (y1 - y0);
  const std::uint8_t mean[3] = {static_cast<std::uint8_t>(sum[0] / count),
                                static_cast<std::uint8_t>(sum[1] / count),
                                static_cast<std::uint8_t>(sum[2] / count)};
  for (std::uint32_t y = y0; y < y1; ++y) {
    std::uint8_t* p = picture.row(y) + std::size_t{x0} * 3;
    for (std::uint32_t x = x0; x < x1; ++x, p += 3) std::copy(mean, mean + 3, p);
  }
}

}  // namespace

std::uint32_t mosaic_cell_size(std::uint32_t width, std::uint32_t height) {
  // Six cells across the side of a square spot; a long thin one (a plate, a line of text) gets
  // cells as large as a square of its area would, so a plate's characters are each a cell or two
  // and none keeps its shape, however close the plate is.
  const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(width) * static_cast<double>(height)));
  return std::max<std::uint32_t>(8, side / 6);
}

void apply_mosaic(image::Image& picture, std::span<const Spot> spots) {
  const std::uint32_t width = picture.width();
  const std::uint32_t height = picture.height();
  if (picture.format() != image::PixelFormat::Rgb8 || width == 0 || height == 0) return;
  for (const Spot& spot : spots) {
    if (!spot.on) continue;
    Box box = pixel_box(spot, width, height);
    // Cells never reach outside the picture, whatever the fractions said.
    box.right = std::min(box.right, width);
    box.bottom = std::min(box.bottom, height);
    if (box.left >= box.right || box.top >= box.bottom) continue;
    const std::uint32_t block = mosaic_cell_size(box.right - box.left, box.bottom - box.top);
    for (std::uint32_t y = box.top; y < box.bottom; y += block) {
      const std::uint32_t cell_bottom = std::min(y + block, box.bottom);
      for (std::uint32_t x = box.left; x < box.right; x += block) {
        fill_cell_with_mean(picture, x, y, std::min(x + block, box.right), cell_bottom);
      }
    }
  }
}

std::string mosaic_output_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto [stem, ending] = naming::split_stem_ending(file);
  stem = naming::replace_invalid_chars(stem);
  if (stem.empty()) stem = "사진";
  std::string ext = ending.empty() ? std::string{} : text::ascii_lower(ending.substr(1));
  if (ext != "jpg" && ext != "jpeg" && ext != "png" && ext != "mp4") ext = "jpg";
  return std::string(folder) + stem + "_모자이크." + ext;
}

}  // namespace velmora::blur
