#pragma once
// The steps of flattening a photographed page, for flatten.cpp and its tests; other folders call
// `flatten_document` (flatten.hpp).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/image.hpp"

namespace velmora::engine {

struct QuadPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Corners in the order top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<QuadPoint, 4>;

struct GreySum {
  std::uint64_t count = 0;  // pixels whose mask value is 0
  double sum = 0.0;         // their grey values added up
};

// The pixels of the grey work copy outside the filled mask (one value per pixel, row-major, 0 =
// outside): how many there are and the sum of their grey values.
GreySum grey_sum_outside_mask(const image::ImageView& grey, std::span<const std::uint8_t> filled);

// The corners of the rectangle cut `share_x` of its width and `share_y` of its height inside each
// edge of the rectangle that `corners` show in perspective (shares of the sheet's own sides, so the
// cut follows the sheet's edges). Nothing for degenerate corners.
std::optional<Quad> inset_quad(const Quad& corners, float share_x, float share_y);

namespace detail {

// Otsu's threshold of a grey picture: the value with the largest between-class variance, the first
// on ties; 128 when the picture has a single grey value.
std::uint8_t otsu_threshold(const image::ImageView& grey);

struct Components {
  std::vector<std::uint32_t> labels;  // 0 = none, else 1..
  std::uint32_t largest = 0;          // the label with the most pixels, the first on ties; 0 = none
};

// The 4-connected components of the set pixels of a `w` x `h` mask (row-major, 0 = not set),
// labelled in row-major order of their first pixel.
Components label_components(const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t h);

// The eight coefficients a..h of the projective map sending each `from` corner to the `to` corner
// of the same index: (x, y) = ((a u + b v + c) / (g u + h v + 1), (d u + e v + f) / (g u + h v + 1)).
// Nothing when the corners are degenerate (a pivot below 1e-12).
std::optional<std::array<double, 8>> solve_homography(const Quad& from, const Quad& to);

// The `width` x `height` RGB picture whose corners map onto `corners` of the picture (any format),
// each output pixel sampled bilinearly at the source position of its centre, clamped to the
// picture. Nothing for degenerate corners or a side outside 1..2400.
std::optional<image::Image> warp_quad(const image::ImageView& picture, const Quad& corners, std::uint32_t width,
                                      std::uint32_t height);

}  // namespace detail
}  // namespace velmora::engine
