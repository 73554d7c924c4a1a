#pragma once
// A page "photographed on a desk", made in code for the flattening tests and benchmark: a drawn
// page warped through a known quadrilateral onto a darker background.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/flatten_steps.hpp"
#include "image/image.hpp"

namespace velmora::testing {

// A `width` x `height` sheet of grey `paper` ruled with lines of grey `ink`, `line` pixels wide,
// every `spacing` pixels across and down, starting at `spacing` (no line on the page's edges).
inline image::Image ruled_page(std::uint32_t width, std::uint32_t height, std::uint32_t spacing,
                               std::uint32_t line, std::uint8_t paper, std::uint8_t ink) {
  image::Image page = *image::Image::filled(width, height, image::PixelFormat::Rgb8, {paper, paper, paper, 0});
  const auto on_line = [&](std::uint32_t p, std::uint32_t size) {
    const std::uint32_t start = p - p % spacing;
    return start >= spacing && start + spacing <= size && p - start < line;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = page.row(y);
    for (std::uint32_t x = 0; x < width; ++x) {
      if (on_line(x, width) || on_line(y, height)) std::fill_n(row + std::size_t{x} * 3, 3, ink);
    }
  }
  return page;
}

// A `width` x `height` RGB photo of grey `background` with `page` (Rgb8) mapped onto `quad`
// (top-left, top-right, bottom-right, bottom-left, in photo pixels): every photo pixel whose centre
// falls inside the quad samples the page bilinearly at the matching place.
inline image::Image page_photo(const image::ImageView& page, std::uint32_t width, std::uint32_t height,
                               const engine::Quad& quad, std::uint8_t background) {
  image::Image photo = *image::Image::filled(width, height, image::PixelFormat::Rgb8,
                                             {background, background, background, 0});
  const auto pw = static_cast<float>(page.width), ph = static_cast<float>(page.height);
  const engine::Quad rect = {engine::QuadPoint{0, 0}, {pw, 0}, {pw, ph}, {0, ph}};
  const auto m = engine::detail::solve_homography(quad, rect);
  if (!m) return photo;
  const auto [a, b, c, d, e, f, g, h] = *m;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* dst = photo.row(y);
    const double v = y + 0.5;
    for (std::uint32_t x = 0; x < width; ++x, dst += 3) {
      const double u = x + 0.5;
      const double den = g * u + h * v + 1.0;
      const double pu = (a * u + b * v + c) / den, pv = (d * u + e * v + f) / den;
      if (!(pu >= 0.0 && pu < pw && pv >= 0.0 && pv < ph)) continue;
      const double sx = std::clamp(pu - 0.5, 0.0, pw - 1.0), sy = std::clamp(pv - 0.5, 0.0, ph - 1.0);
      const auto x0 = static_cast<std::uint32_t>(sx), y0 = static_cast<std::uint32_t>(sy);
      const std::uint32_t x1 = std::min(x0 + 1, page.width - 1), y1 = std::min(y0 + 1, page.height - 1);
      const double fx = sx - x0, fy = sy - y0;
      for (int ch = 0; ch < 3; ++ch) {
        const double top = page.pixel(x0, y0)[ch] * (1 - fx) + page.pixel(x1, y0)[ch] * fx;
        const double bottom = page.pixel(x0, y1)[ch] * (1 - fx) + page.pixel(x1, y1)[ch] * fx;
        dst[ch] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return photo;
}

}  // namespace velmora::testing
