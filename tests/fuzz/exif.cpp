// The camera orientation of a picture: the EXIF block of each format, and the TIFF block alone.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/detail.hpp"
#include "image/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  using velmora::image::ImageFormat;
  for (const ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP, ImageFormat::Tiff}) {
    (void)velmora::image::detail::read_orientation(bytes, format);
  }
  (void)velmora::image::detail::orientation_from_tiff_block(bytes);
  return 0;
}
