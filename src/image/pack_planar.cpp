// pack_planar: 8-bit pixels into planar float tensors, one pass. Each plane's value for every
// possible sample is computed once into a table, so the pass is three lookups per pixel and the
// values are exactly (sample / divisor - mean) / std in 32-bit floats.
#include <array>

#include "image/detail.hpp"

namespace velmora::image {
namespace {

template <std::uint32_t Ch>
void pack_typed(const ImageView& in, float* out, std::size_t plane_width, std::size_t plane_size,
                const std::array<std::array<float, 256>, 3>& table, const std::array<std::uint32_t, 3>& source) {
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const std::uint8_t* p = in.row(y);
    float* p0 = out + y * plane_width;
    float* p1 = p0 + plane_size;
    float* p2 = p1 + plane_size;
    for (std::uint32_t x = 0; x < in.width; ++x, p += Ch) {
      if constexpr (Ch == 1) {
        p0[x] = table[0][p[0]];
        p1[x] = table[1][p[0]];
        p2[x] = table[2][p[0]];
      } else {
        p0[x] = table[0][p[source[0]]];
        p1[x] = table[1][p[source[1]]];
        p2[x] = table[2][p[source[2]]];
      }
    }
  }
}

}  // namespace

Result<void> pack_planar(const ImageView& picture, std::span<float> out, std::uint32_t plane_width,
                         std::uint32_t plane_height, const TensorNorm& norm) {
  if (picture.width > plane_width || picture.height > plane_height) {
    return fail("tensor packing: the picture is larger than the tensor plane");
  }
  const std::size_t plane_size = std::size_t{plane_width} * plane_height;
  if (out.size() / 3 < plane_size) return fail("tensor packing: the output buffer is too small");
  std::array<std::array<float, 256>, 3> table{};
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t v = 0; v < 256; ++v) {
      table[p][v] = (static_cast<float>(v) / norm.divisor - norm.mean[p]) / norm.std[p];
    }
  }
  const std::array<std::uint32_t, 3> source =
      norm.order == ChannelOrder::Rgb ? std::array<std::uint32_t, 3>{0, 1, 2} : std::array<std::uint32_t, 3>{2, 1, 0};
  switch (picture.format) {
    case PixelFormat::Grey8: pack_typed<1>(picture, out.data(), plane_width, plane_size, table, source); break;
    case PixelFormat::Rgb8: pack_typed<3>(picture, out.data(), plane_width, plane_size, table, source); break;
    case PixelFormat::Rgba8: pack_typed<4>(picture, out.data(), plane_width, plane_size, table, source); break;
  }
  return ok();
}

}  // namespace velmora::image
