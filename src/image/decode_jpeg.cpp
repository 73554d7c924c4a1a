// JPEG decoding with libjpeg-turbo. Grey files give Grey8, colour files Rgb8 (CMYK and YCCK are
// converted, assuming the inverted CMYK that Adobe applications write).
#include <cstring>
#include <string_view>

#include "image/detail.hpp"
#include "image/jpeg_codec.hpp"

namespace velmora::image::detail {
namespace {

std::string jpeg_error(const TjHandle& tj) { return "JPEG decoding error: " + tj.error(); }

void cmyk_to_rgb(const std::uint8_t* cmyk, Image& out) {
  std::uint8_t* p = out.data();
  const std::size_t count = std::size_t{out.width()} * out.height();
  for (std::size_t i = 0; i < count; ++i, cmyk += 4, p += 3) {
    const unsigned k = cmyk[3];
    p[0] = static_cast<std::uint8_t>((cmyk[0] * k + 127) / 255);
    p[1] = static_cast<std::uint8_t>((cmyk[1] * k + 127) / 255);
    p[2] = static_cast<std::uint8_t>((cmyk[2] * k + 127) / 255);
  }
}

}  // namespace

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes) {
  if (auto scans = check_jpeg_scans(bytes); !scans) return std::move(scans).take_error();
  TjHandle tj(tjInitDecompress());
  if (!tj) return fail("JPEG decoding error: cannot start the decoder");
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), bytes.size(), &width, &height, &subsamp, &colorspace) != 0) {
    return fail(jpeg_error(tj));
  }
  if (width <= 0 || height <= 0) return fail("JPEG decoding error: invalid picture size");
  const bool grey = colorspace == TJCS_GRAY;
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  // CMYK is decoded into a temporary of four channels; the check covers it.
  if (auto budget = check_pixel_budget(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                       grey ? 1 : (cmyk ? 4 : 3));
      !budget) {
    return std::move(budget).take_error();
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  Image out = allocate_unchecked(w, h, grey ? PixelFormat::Grey8 : PixelFormat::Rgb8);
  if (cmyk) {
    std::vector<std::uint8_t> temp(std::size_t{w} * h * 4);
    if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), temp.data(), width, width * 4, height, TJPF_CMYK, 0) != 0 &&
        tj.lost()) {
      return fail(jpeg_error(tj));
    }
    cmyk_to_rgb(temp.data(), out);
    return out;
  }
  if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), out.data(), width, static_cast<int>(out.stride()), height,
                    grey ? TJPF_GRAY : TJPF_RGB, 0) != 0 &&
      tj.lost()) {
    return fail(jpeg_error(tj));
  }
  return out;
}

}  // namespace velmora::image::detail
