// WebP decoding with libwebp: Rgb8, or Rgba8 when the file has alpha. An animation gives its first
// frame (as Rgba8, composed by the animation decoder).
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "image/detail.hpp"

namespace velmora::image::detail {
namespace {

class AnimDecoder {
 public:
  AnimDecoder(const WebPData* data, const WebPAnimDecoderOptions* options) : dec_(WebPAnimDecoderNew(data, options)) {}
  ~AnimDecoder() {
    if (dec_ != nullptr) WebPAnimDecoderDelete(dec_);
  }
  AnimDecoder(const AnimDecoder&) = delete;
  AnimDecoder& operator=(const AnimDecoder&) = delete;
  WebPAnimDecoder* get() const { return dec_; }

 private:
  WebPAnimDecoder* dec_;
};

Result<Image> first_frame(std::span<const std::uint8_t> bytes) {
  WebPAnimDecoderOptions options;
  if (WebPAnimDecoderOptionsInit(&options) == 0) return fail("WebP decoding error: library version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  AnimDecoder dec(&data, &options);
  if (dec.get() == nullptr) return fail("WebP decoding error: invalid animation");
  WebPAnimInfo info;
  if (WebPAnimDecoderGetInfo(dec.get(), &info) == 0) return fail("WebP decoding error: invalid animation");
  if (auto budget = check_pixel_budget(info.canvas_width, info.canvas_height, 4); !budget) {
    return std::move(budget).take_error();
  }
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) == 0) return fail("WebP decoding error: invalid frame");
  Image out = allocate_unchecked(info.canvas_width, info.canvas_height, PixelFormat::Rgba8);
  std::memcpy(out.data(), frame, out.pixels().size());
  return out;
}

}  // namespace

Result<Image> decode_webp(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) {
    return fail(status == VP8_STATUS_NOT_ENOUGH_DATA ? "WebP decoding error: unexpected end of file"
                                                     : "WebP decoding error: invalid file");
  }
  if (features.has_animation != 0) return first_frame(bytes);
  const PixelFormat format = features.has_alpha != 0 ? PixelFormat::Rgba8 : PixelFormat::Rgb8;
  if (features.width <= 0 || features.height <= 0) return fail("WebP decoding error: invalid picture size");
  const auto w = static_cast<std::uint32_t>(features.width);
  const auto h = static_cast<std::uint32_t>(features.height);
  if (auto budget = check_pixel_budget(w, h, channel_count(format)); !budget) return std::move(budget).take_error();
  Image out = allocate_unchecked(w, h, format);
  const auto stride = static_cast<int>(out.stride());
  const std::uint8_t* done =
      format == PixelFormat::Rgba8
          ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.data(), out.pixels().size(), stride)
          : WebPDecodeRGBInto(bytes.data(), bytes.size(), out.data(), out.pixels().size(), stride);
  if (done == nullptr) return fail("WebP decoding error: invalid or truncated picture data");
  return out;
}

}  // namespace velmora::image::detail
