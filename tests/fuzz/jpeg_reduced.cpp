// Our own reduced-scale JPEG decoder on any bytes: the first byte picks the scale and how many
// shares the coded data is cut into. Besides crashing, reading out of bounds or hanging, it fails
// when the shared decoding and the one in order disagree, in taking the file or in any pixel; and
// when libjpeg-turbo in bands takes a file but its pixels are not those of libjpeg-turbo on the
// whole file.
#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "image/detail.hpp"
#include "image/jpeg_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t d = 2u << (data[0] % 3);
  const std::size_t shares = 2 + data[0] / 3 % 8;
  const std::span<const std::uint8_t> jpeg(data + 1, size - 1);
  const auto one = velmora::image::detail::decode_baseline_reduced(jpeg, d, 1);
  const auto shared = velmora::image::detail::decode_baseline_reduced(jpeg, d, shares);
  if (one.has_value() != shared.has_value()) __builtin_trap();
  if (one && (one->pixels().size() != shared->pixels().size() ||
              std::memcmp(one->pixels().data(), shared->pixels().data(), one->pixels().size()) != 0)) {
    __builtin_trap();
  }
  if (const auto banded = velmora::image::detail::decode_turbo_in_bands(jpeg, d, shares)) {
    const velmora::image::detail::TjHandle tj(tjInitDecompress());
    velmora::image::Image whole = velmora::image::allocate_unchecked(banded->width(), banded->height(), banded->format());
    const bool grey = banded->format() == velmora::image::PixelFormat::Grey8;
    const int decoded = tjDecompress2(tj.get(), jpeg.data(), jpeg.size(), whole.data(), static_cast<int>(whole.width()),
                                      static_cast<int>(whole.stride()), static_cast<int>(whole.height()),
                                      grey ? TJPF_GRAY : TJPF_RGB, 0);
    if (decoded != 0 && tjGetErrorCode(tj.get()) == TJERR_FATAL) __builtin_trap();
    // Where the whole file decodes with a warning (damaged data), its pixels are libjpeg-turbo's
    // guess and the bands' may differ; only a clean file must come out the same.
    if (decoded == 0 && std::memcmp(whole.pixels().data(), banded->pixels().data(), whole.pixels().size()) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
