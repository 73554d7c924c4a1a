// rotate_image and the camera orientations: every flip and quarter turn is one index mapping,
// copied in square tiles so that column-wise reads stay in cache.
#include <algorithm>
#include <cstring>

#include "image/detail.hpp"

namespace velmora::image {
namespace {

constexpr std::uint32_t kTile = 64;

// Output pixel (X, Y) takes source pixel origin + X * step_x + Y * step_y, in pixels
// (signed steps over the source's rows and columns).
struct Mapping {
  std::uint32_t out_width;
  std::uint32_t out_height;
  std::int64_t origin_x, origin_y;      // source pixel of output (0, 0)
  std::int64_t x_dx, x_dy;              // source step for X + 1
  std::int64_t y_dx, y_dy;              // source step for Y + 1
};

template <std::uint32_t Ch>
void remap(const ImageView& in, Image& out, const Mapping& m) {
  const auto src_offset = [&](std::int64_t sx, std::int64_t sy) {
    return static_cast<std::ptrdiff_t>(sy * static_cast<std::int64_t>(in.stride) + sx * Ch);
  };
  const std::ptrdiff_t step_x = src_offset(m.x_dx, m.x_dy);
  const std::ptrdiff_t step_y = src_offset(m.y_dx, m.y_dy);
  const std::uint8_t* base = in.data + src_offset(m.origin_x, m.origin_y);
  for (std::uint32_t ty = 0; ty < m.out_height; ty += kTile) {
    const std::uint32_t ey = std::min(ty + kTile, m.out_height);
    for (std::uint32_t tx = 0; tx < m.out_width; tx += kTile) {
      const std::uint32_t ex = std::min(tx + kTile, m.out_width);
      for (std::uint32_t y = ty; y < ey; ++y) {
        std::uint8_t* dst = out.row(y) + std::size_t{tx} * Ch;
        const std::uint8_t* src = base + step_y * static_cast<std::ptrdiff_t>(y) + step_x * static_cast<std::ptrdiff_t>(tx);
        for (std::uint32_t x = tx; x < ex; ++x, dst += Ch, src += step_x) std::memcpy(dst, src, Ch);
      }
    }
  }
}

Image remap_any(const ImageView& in, const Mapping& m) {
  Image out = allocate_unchecked(m.out_width, m.out_height, in.format);
  if (out.empty()) return out;
  switch (in.format) {
    case PixelFormat::Grey8: remap<1>(in, out, m); break;
    case PixelFormat::Rgb8: remap<3>(in, out, m); break;
    case PixelFormat::Rgba8: remap<4>(in, out, m); break;
  }
  return out;
}

}  // namespace

namespace detail {

Image apply_orientation(const ImageView& p, Orientation orientation) {
  const std::int64_t w = p.width;
  const std::int64_t h = p.height;
  switch (orientation) {
    case Orientation::None: return copy_image(p);
    case Orientation::MirrorLeftRight: return remap_any(p, {p.width, p.height, w - 1, 0, -1, 0, 0, 1});
    case Orientation::HalfTurn: return remap_any(p, {p.width, p.height, w - 1, h - 1, -1, 0, 0, -1});
    case Orientation::MirrorTopBottom: return remap_any(p, {p.width, p.height, 0, h - 1, 1, 0, 0, -1});
    // Output (X, Y) = source (Y, X).
    case Orientation::Transpose: return remap_any(p, {p.height, p.width, 0, 0, 0, 1, 1, 0});
    // Source (x, y) goes to (h-1-y, x): output (X, Y) = source (Y, h-1-X).
    case Orientation::QuarterClockwise: return remap_any(p, {p.height, p.width, 0, h - 1, 0, -1, 1, 0});
    // Output (X, Y) = source (w-1-Y, h-1-X).
    case Orientation::Transverse: return remap_any(p, {p.height, p.width, w - 1, h - 1, 0, -1, -1, 0});
    // Source (x, y) goes to (y, w-1-x): output (X, Y) = source (w-1-Y, X).
    case Orientation::QuarterCounterClockwise: return remap_any(p, {p.height, p.width, w - 1, 0, 0, 1, -1, 0});
  }
  return copy_image(p);
}

}  // namespace detail

Image rotate_image(const ImageView& picture, std::uint16_t degrees) {
  switch (degrees % 360) {
    case 90: return detail::apply_orientation(picture, detail::Orientation::QuarterClockwise);
    case 180: return detail::apply_orientation(picture, detail::Orientation::HalfTurn);
    case 270: return detail::apply_orientation(picture, detail::Orientation::QuarterCounterClockwise);
    default: return copy_image(picture);
  }
}

}  // namespace velmora::image
