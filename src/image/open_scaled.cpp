// open_image_scaled: a picture for callers that only need it smaller. JPEG files are decoded at a
// reduced scale inside the decoder (the DCT gives 1/2, 1/4 and 1/8 nearly for free), which is most
// of the time of opening a large camera photo; everything else is opened as open_image does.
#include <tbb/task_arena.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "image/detail.hpp"
#include "image/jpeg_codec.hpp"
#include "util/files.hpp"

namespace velmora::image {
namespace {

constexpr std::array<std::uint32_t, 3> kReductions = {8, 4, 2};
// A file is spread over threads in shares of at least this many bytes; a smaller one takes
// libjpeg-turbo, which is quicker on one thread.
constexpr std::size_t kShareBytes = 256 * 1024;

// Side of a picture decoded at 1/d, as libjpeg-turbo rounds it (up).
std::uint32_t reduced_side(std::uint32_t side, std::uint32_t d) { return (side + d - 1) / d; }

bool swaps_sides(detail::Orientation o) {
  return o == detail::Orientation::Transpose || o == detail::Orientation::QuarterClockwise ||
         o == detail::Orientation::Transverse || o == detail::Orientation::QuarterCounterClockwise;
}

// RGB or grey JPEG at 1/d; the caller has checked d and the colour space.
Result<Image> decode_jpeg_reduced(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                  bool grey, std::uint32_t d) {
  detail::TjHandle tj(tjInitDecompress());
  if (!tj) return fail("JPEG decoding error: cannot start the decoder");
  Image out = allocate_unchecked(reduced_side(width, d), reduced_side(height, d),
                                         grey ? PixelFormat::Grey8 : PixelFormat::Rgb8);
  if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), out.data(), static_cast<int>(out.width()),
                    static_cast<int>(out.stride()), static_cast<int>(out.height()), grey ? TJPF_GRAY : TJPF_RGB,
                    0) != 0 &&
      tj.lost()) {
    return fail("JPEG decoding error: " + tj.error());
  }
  return out;
}

}  // namespace

std::uint32_t jpeg_reduction_for(std::uint32_t allowed) {
  const auto d = std::ranges::find_if(kReductions, [&](std::uint32_t r) { return r <= allowed; });
  return d == kReductions.end() ? 1 : *d;
}

Result<ScaledImage> open_image_scaled(const std::filesystem::path& path,
                                      const std::function<std::uint32_t(ImageSize full)>& max_reduction,
                                      JpegSplit split) {
  const auto whole = [&]() -> Result<ScaledImage> {
    auto opened = open_image(path);
    if (!opened) return std::move(opened).take_error();
    const ImageSize full{opened->image.width(), opened->image.height()};
    return ScaledImage{std::move(opened->image), opened->oriented, full, 1};
  };
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxPixelBytes) return whole();  // the general path refuses or reports it
  auto bytes = files::read_all(path);
  if (!bytes) return whole();
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  // A file with too many scans takes the general path, which refuses it.
  if (detail::format_from_signature(data.first(std::min<std::size_t>(data.size(), 16))) != ImageFormat::Jpeg ||
      !detail::check_jpeg_scans(data)) {
    return whole();
  }
  detail::TjHandle tj(tjInitDecompress());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (!tj || tjDecompressHeader3(tj.get(), data.data(), data.size(), &width, &height, &subsamp, &colorspace) != 0 ||
      width <= 0 || height <= 0 || (colorspace != TJCS_GRAY && colorspace != TJCS_YCbCr && colorspace != TJCS_RGB)) {
    return whole();  // CMYK and damaged files take the general path and its messages
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  const detail::Orientation orientation = detail::read_orientation(data, ImageFormat::Jpeg);
  const bool swap = swaps_sides(orientation);
  const ImageSize full = swap ? ImageSize{h, w} : ImageSize{w, h};
  const std::uint32_t d = jpeg_reduction_for(max_reduction(full));
  if (d == 1) return whole();
  const bool grey = colorspace == TJCS_GRAY;
  // A picture over the cap at full size is refused as every other reader refuses it, however small
  // it is decoded here.
  if (!detail::check_pixel_budget(w, h, grey ? 1 : 3)) return whole();
  auto decoded = [&]() -> Result<Image> {
    if (split != JpegSplit::None) {
      const auto threads = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
      const std::size_t shares = std::clamp<std::size_t>(data.size() / kShareBytes, 1, threads);
      if (shares > 1) {
        auto split_up = split == JpegSplit::OwnDecoder ? detail::decode_baseline_reduced(data, d, shares)
                                                       : detail::decode_turbo_in_bands(data, d, shares);
        if (split_up) return std::move(*split_up);
      }
    }
    return decode_jpeg_reduced(data, w, h, grey, d);
  }();
  if (!decoded) return whole();
  if (orientation == detail::Orientation::None) return ScaledImage{std::move(*decoded), false, full, d};
  return ScaledImage{detail::apply_orientation(decoded->view(), orientation), true, full, d};
}

}  // namespace velmora::image
