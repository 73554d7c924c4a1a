// encode_jpeg: baseline JPEG with libjpeg-turbo, straight from the view's rows (any stride).
#include <algorithm>

#include "image/detail.hpp"
#include "image/jpeg_codec.hpp"

namespace velmora::image {

Result<Bytes> encode_jpeg(const ImageView& picture, int quality) {
  constexpr int kFullChromaFrom = 90;
  if (picture.empty()) return fail("JPEG encoding error: empty picture");
  // The JPEG frame header holds each side in 16 bits.
  if (picture.width > 65535 || picture.height > 65535) return fail("JPEG encoding error: picture too large for JPEG");
  quality = std::clamp(quality, 1, 100);
  detail::TjHandle tj(tjInitCompress());
  if (!tj) return fail("JPEG encoding error: cannot start the encoder");
  int pixel_format = TJPF_RGB;
  // Quality 89 still halves the chroma on both axes and 90 keeps it whole. A grey picture has no
  // chroma and replaces this choice below.
  int subsamp = quality >= kFullChromaFrom ? TJSAMP_444 : TJSAMP_420;
  switch (picture.format) {
    case PixelFormat::Grey8:
      pixel_format = TJPF_GRAY;
      subsamp = TJSAMP_GRAY;
      break;
    case PixelFormat::Rgb8: pixel_format = TJPF_RGB; break;
    case PixelFormat::Rgba8: pixel_format = TJPF_RGBX; break;  // alpha ignored, colours kept
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates the output itself, so it has to be released with
  // tjFree. The stride is passed as the pitch, which lets a crop be encoded without copying it
  // first.
  const int rc = tjCompress2(tj.get(), picture.data, static_cast<int>(picture.width), static_cast<int>(picture.stride),
                             static_cast<int>(picture.height), pixel_format, &buffer, &size, subsamp, quality, 0);
  if (rc != 0) {
    // A failed call may already have allocated the buffer.
    if (buffer != nullptr) tjFree(buffer);
    return fail("JPEG encoding error: " + tj.error());
  }
  Bytes out(buffer, buffer + size);
  tjFree(buffer);
  return out;
}

}  // namespace velmora::image
