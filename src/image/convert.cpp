// convert_image: between Grey8, Rgb8 and Rgba8.
// Colour to grey uses the luma weights 0.2126 R + 0.7152 G + 0.0722 B, rounded to nearest; grey
// to colour repeats the value; a missing alpha becomes 255 and a dropped one is discarded.
#include <cstring>

#include "image/detail.hpp"

namespace velmora::image {
namespace {

inline std::uint8_t luma(const std::uint8_t* p) {
  const float v = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2] + 0.5f;
  return static_cast<std::uint8_t>(v >= 255.0f ? 255.0f : v);
}

template <std::uint32_t InCh, std::uint32_t OutCh>
void convert_row(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x, in += InCh, out += OutCh) {
    if constexpr (OutCh == 1) {
      out[0] = InCh == 1 ? in[0] : luma(in);
    } else {
      if constexpr (InCh == 1) {
        out[0] = out[1] = out[2] = in[0];
      } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
      if constexpr (OutCh == 4) out[3] = InCh == 4 ? in[3] : 255;
    }
  }
}

template <std::uint32_t InCh, std::uint32_t OutCh>
void convert_all(const ImageView& in, Image& out) {
  for (std::uint32_t y = 0; y < in.height; ++y) convert_row<InCh, OutCh>(in.row(y), out.row(y), in.width);
}

}  // namespace

Image convert_image(const ImageView& picture, PixelFormat format) {
  if (picture.format == format) return copy_image(picture);
  Image out = allocate_unchecked(picture.width, picture.height, format);
  using F = PixelFormat;
  const auto key = [](F a, F b) { return static_cast<int>(a) * 3 + static_cast<int>(b); };
  switch (key(picture.format, format)) {
    case key(F::Grey8, F::Rgb8): convert_all<1, 3>(picture, out); break;
    case key(F::Grey8, F::Rgba8): convert_all<1, 4>(picture, out); break;
    case key(F::Rgb8, F::Grey8): convert_all<3, 1>(picture, out); break;
    case key(F::Rgb8, F::Rgba8): convert_all<3, 4>(picture, out); break;
    case key(F::Rgba8, F::Grey8): convert_all<4, 1>(picture, out); break;
    case key(F::Rgba8, F::Rgb8): convert_all<4, 3>(picture, out); break;
    default: break;
  }
  return out;
}

}  // namespace velmora::image
