// composite_over_in_place: "over" compositing of a picture onto an Rgba8 canvas, with straight
// (not premultiplied) alpha: a = as + ad (1 - as), c = (cs as + cd ad (1 - as)) / a, rounded.
#include <algorithm>

#include "image/detail.hpp"

namespace velmora::image {
namespace {

// Blends `top` with its upper left corner at (cx, cy). The caller must have clipped it to the
// canvas, since no bounds are tested here, and Ch must match the format of `top`.
template <std::uint32_t Ch>
void over_typed(Image& canvas, const ImageView& top, std::uint32_t cx, std::uint32_t cy) {
  for (std::uint32_t y = 0; y < top.height; ++y) {
    const std::uint8_t* s = top.row(y);
    std::uint8_t* d = canvas.row(cy + y) + std::size_t{cx} * 4;
    for (std::uint32_t x = 0; x < top.width; ++x, s += Ch, d += 4) {
      const std::uint8_t s0 = s[0];
      // Grey input repeats its one sample in all three colour channels.
      const std::uint8_t s1 = Ch >= 3 ? s[1] : s[0];
      const std::uint8_t s2 = Ch >= 3 ? s[2] : s[0];
      const std::uint32_t sa = Ch == 4 ? s[3] : 255;
      if (sa == 255) {
        d[0] = s0;
        d[1] = s1;
        d[2] = s2;
        d[3] = 255;
        continue;
      }
      // Besides leaving the canvas pixel untouched, this keeps `a` above zero, so the division in
      // mix is defined even over a fully transparent canvas pixel.
      if (sa == 0) continue;
      const float as = sa / 255.0f;
      const float ad = d[3] / 255.0f;
      // The canvas's remaining share. With sa 128 over an opaque pixel, as is about 0.502, keep
      // 0.498 and a 1; colour 200 over 100 gives 150.2, stored as 150.
      const float keep = ad * (1.0f - as);
      const float a = as + keep;
      const auto mix = [&](std::uint8_t cs, std::uint8_t cd) {
        return static_cast<std::uint8_t>(std::clamp((cs * as + cd * keep) / a + 0.5f, 0.0f, 255.0f));
      };
      d[0] = mix(s0, d[0]);
      d[1] = mix(s1, d[1]);
      d[2] = mix(s2, d[2]);
      d[3] = static_cast<std::uint8_t>(std::clamp(a * 255.0f + 0.5f, 0.0f, 255.0f));
    }
  }
}

}  // namespace

Result<void> composite_over_in_place(Image& canvas, const ImageView& top, std::int64_t x, std::int64_t y) {
  if (canvas.format() != PixelFormat::Rgba8) return fail("composite: the canvas must be RGBA");
  // Clips the placed picture to the canvas in canvas coordinates; x and y may be negative. For x =
  // -5, a top width of 20 and a canvas width of 10, left is 0 and right is 10, so the crop starts
  // at column 5 of `top` and is 10 wide.
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t upper = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(x + top.width, canvas.width());
  const std::int64_t lower = std::min<std::int64_t>(y + top.height, canvas.height());
  // A picture wholly outside the canvas counts as success and changes nothing. Past this point the
  // differences are positive, as the unsigned casts need.
  if (left >= right || upper >= lower) return ok();
  const ImageView part = crop_view(top, static_cast<std::uint32_t>(left - x), static_cast<std::uint32_t>(upper - y),
                                   static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(lower - upper));
  const auto cx = static_cast<std::uint32_t>(left);
  const auto cy = static_cast<std::uint32_t>(upper);
  switch (part.format) {
    case PixelFormat::Grey8: over_typed<1>(canvas, part, cx, cy); break;
    case PixelFormat::Rgb8: over_typed<3>(canvas, part, cx, cy); break;
    case PixelFormat::Rgba8: over_typed<4>(canvas, part, cx, cy); break;
  }
  return ok();
}

}  // namespace velmora::image
