// BMP decoding and encoding with stb_image / stb_image_write (BMP only). The result is Grey8,
// Rgb8 or Rgba8 as the file stores it.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>
#include <memory>

#include "image/detail.hpp"

namespace velmora::image {
namespace {

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

std::string bmp_error() {
  const char* reason = stbi_failure_reason();
  return std::string("BMP decoding error: ") + (reason != nullptr ? reason : "unknown error");
}

void append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

Result<Image> detail::decode_bmp(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return fail("BMP decoding error: file too large");
  const int size = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (stbi_info_from_memory(bytes.data(), size, &w, &h, &comp) == 0) return fail(bmp_error());
  // The library accepts a header of zero rows or columns; a picture without pixels is no picture.
  if (w <= 0 || h <= 0) return fail("BMP decoding error: no pixels");
  if (auto budget = detail::check_pixel_budget(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4); !budget) {
    return std::move(budget).take_error();
  }
  // Grey with alpha (two channels) is brought to four.
  const int wanted = comp == 2 ? 4 : comp;
  std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(bytes.data(), size, &w, &h, &comp, wanted));
  if (!pixels) return fail(bmp_error());
  const PixelFormat format = wanted == 1 ? PixelFormat::Grey8 : (wanted == 4 ? PixelFormat::Rgba8 : PixelFormat::Rgb8);
  Image out = allocate_unchecked(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), format);
  std::memcpy(out.data(), pixels.get(), out.pixels().size());
  return out;
}

}  // namespace velmora::image

namespace velmora::image {

Result<Bytes> encode_bmp(const ImageView& picture) {
  if (picture.empty()) return fail("BMP encoding error: empty picture");
  Image packed;
  const std::uint8_t* data = picture.data;
  if (picture.stride != std::size_t{picture.width} * picture.channels()) {
    packed = copy_image(picture);
    data = packed.data();
  }
  Bytes out;
  if (stbi_write_bmp_to_func(append, &out, static_cast<int>(picture.width), static_cast<int>(picture.height),
                             static_cast<int>(picture.channels()), data) == 0) {
    return fail("BMP encoding error");
  }
  return out;
}

}  // namespace velmora::image
