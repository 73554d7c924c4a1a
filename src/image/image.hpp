#pragma once
// Pictures: one 8-bit `Image` type, reading and saving picture files, and the pixel operations the
// features build on (resize, Gaussian blur, "over" compositing, grey, crop, quarter turns, JPEG and
// PNG encoding, planar tensor packing).
//
// Sample layout. Samples are 8-bit and interleaved, rows top to bottom. There are three formats:
// Grey8 (1 channel), Rgb8 (R, G, B) and Rgba8 (R, G, B, A; alpha not premultiplied). An `Image`
// owns tightly packed rows (stride = width * channels); an `ImageView` is a read-only window that may
// have a larger stride (a crop of a bigger picture). Decoders bring every file to one of the three
// formats: 16-bit samples are reduced to 8 bits, grey with alpha becomes Rgba8, palettes are
// expanded, CMYK becomes Rgb8.
//
// Memory cap. No picture may need more than kMaxPixelBytes of pixel memory. Decoders check the size
// read from the header (with checked multiplication) before allocating; `Image::create`,
// `Image::filled` and `resize_image` check the size they are asked for. Operations that derive a
// picture from one that exists (convert, rotate, blur, copy) do not check again.
//
// Errors are plain texts (English, from the codecs); callers put them into their own messages.
// What a user reads comes from describe_open_failure, which says the same in plain Korean.
// No shared state: every function may run on any thread at the same time.
//
// Interface stability: the declarations below are what other folders build on; they are kept as
// they are. Operations are added, not changed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmora::image {

// 512 MiB: the most pixel memory one picture may take.
inline constexpr std::uint64_t kMaxPixelBytes = 512ull * 1024 * 1024;

enum class PixelFormat : std::uint8_t { Grey8, Rgb8, Rgba8 };

constexpr std::uint32_t channel_count(PixelFormat format) {
  switch (format) {
    case PixelFormat::Grey8: return 1;
    case PixelFormat::Rgb8: return 3;
    case PixelFormat::Rgba8: return 4;
  }
  return 3;
}

// A read-only window on pixels owned elsewhere; valid while the owner lives and is not resized.
struct ImageView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;  // bytes from the start of one row to the next
  PixelFormat format = PixelFormat::Rgb8;

  std::uint32_t channels() const { return channel_count(format); }
  bool empty() const { return width == 0 || height == 0; }
  const std::uint8_t* row(std::uint32_t y) const { return data + static_cast<std::size_t>(y) * stride; }
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const { return row(y) + std::size_t{x} * channels(); }
};

class Image {
 public:
  Image() = default;  // 0 x 0, Rgb8

  // A picture of that size with every sample 0, or the memory-cap error.
  static Result<Image> create(std::uint32_t width, std::uint32_t height, PixelFormat format);
  // A picture of that size with every pixel set to the first channel_count(format) values of `pixel`.
  static Result<Image> filled(std::uint32_t width, std::uint32_t height, PixelFormat format,
                              std::array<std::uint8_t, 4> pixel);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  PixelFormat format() const { return format_; }
  std::uint32_t channels() const { return channel_count(format_); }
  std::size_t stride() const { return std::size_t{width_} * channels(); }
  bool empty() const { return width_ == 0 || height_ == 0; }

  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }
  std::span<std::uint8_t> pixels() { return pixels_; }
  std::span<const std::uint8_t> pixels() const { return pixels_; }
  std::uint8_t* row(std::uint32_t y) { return pixels_.data() + y * stride(); }
  const std::uint8_t* row(std::uint32_t y) const { return pixels_.data() + y * stride(); }

  ImageView view() const { return ImageView{pixels_.data(), width_, height_, stride(), format_}; }

 private:
  friend Image allocate_unchecked(std::uint32_t width, std::uint32_t height, PixelFormat format);
  std::vector<std::uint8_t> pixels_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  PixelFormat format_ = PixelFormat::Rgb8;
};

// ---- Files --------------------------------------------------------------------------------------

struct OpenedImage {
  Image image;
  bool oriented = false;  // a camera orientation other than "none" was applied
};

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The general entry for pictures the user gives: the format is taken from the file's signature
// (over its extension), the EXIF orientation is applied. If that fails, the file is tried once
// more with `open_image_file`; the error is then describe_open_failure_of the file.
Result<OpenedImage> open_image(const std::filesystem::path& path);
// The same for bytes already read, without the second try: the extension of `name` gives the format
// when the signature says nothing. The error is the codec's.
Result<OpenedImage> open_image_bytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& name = {});

// A picture opened at a reduced scale, with the size it has at full resolution (both upright).
struct ScaledImage {
  Image image;
  bool oriented = false;
  ImageSize full;
  std::uint32_t reduction = 1;  // the picture is about full / reduction on each side (rounded up)
};

// As open_image, for callers that need the picture only at a smaller size: `max_reduction` is given
// the upright full size and answers the largest reduction d the caller accepts. A JPEG (RGB or grey)
// is then decoded at the largest of 1/8, 1/4 and 1/2 not beyond 1/d, in the decoder's DCT; anything
// else (other formats, CMYK, d below 2, files the decoder complains about) is opened whole. `split`
// says how a large baseline JPEG is decoded: split over the thread pool for the one photo someone
// waits for; photos decoded side by side each take libjpeg-turbo on one thread, which costs less in
// all. Our own decoder and libjpeg-turbo differ only in rounding (about 52 dB PSNR).
enum class JpegSplit : std::uint8_t {
  None,        // libjpeg-turbo on the calling thread
  OwnDecoder,  // our own decoder over the pool
  // libjpeg-turbo itself on bands of the file over the pool, for the pixels of None sooner; the
  // bands cost a pass over the coded data to find, so it takes more CPU than None.
  TurboBands,
};
Result<ScaledImage> open_image_scaled(const std::filesystem::path& path,
                                      const std::function<std::uint32_t(ImageSize full)>& max_reduction,
                                      JpegSplit split);
// The reduction open_image_scaled decodes a JPEG at when `max_reduction` answers `allowed`: the
// largest of 8, 4 and 2 not above it, else 1.
std::uint32_t jpeg_reduction_for(std::uint32_t allowed);

// Why `path` cannot be opened as a picture, in plain Korean for the user: the file is missing, not
// readable, a folder, empty, too large, not a picture, a picture too large to hold, or cut short or
// damaged. The file is looked at again (its size and first 64 KiB), so call it after a failed open.
std::string describe_open_failure(const std::filesystem::path& path);
// The same after the file's name: "{name}: {why}".
std::string describe_open_failure_of(const std::filesystem::path& path);

// Format from the file-name extension only; orientation not applied. Unknown extension: error.
Result<Image> open_image_file(const std::filesystem::path& path);

// Width and height from the header (format from the extension); the pixels are not decoded.
Result<ImageSize> decode_image_file(const std::filesystem::path& path);

// Decodes encoded picture bytes, format from their signature; orientation not applied.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

// Formats recognised by signature or extension. HEIF (HEIC) is recognised but never decoded.
enum class ImageFormat : std::uint8_t { Unknown, Png, Jpeg, Gif, Bmp, Tiff, WebP, Heif };

// The format of encoded bytes from their first bytes (signature), or Unknown.
ImageFormat guess_image_format(std::span<const std::uint8_t> bytes);

// Width and height from the header of encoded bytes in that format; the pixels are not decoded.
Result<ImageSize> read_image_size(std::span<const std::uint8_t> bytes, ImageFormat format);

// Format from the extension: png, jpg/jpeg (quality 90), bmp, gif. Any other extension is an error and
// nothing is written. The file is encoded in memory first and then written by atomic rename, so a
// failure leaves no partial file.
Result<void> save_image(const ImageView& picture, const std::filesystem::path& path);

// Writes the picture in the format of the path's extension: JPEG at quality 75 for jpg/jpeg, PNG at
// zlib level 3 for png (whole photos are written fast), the image core's other formats by
// extension; any other extension is the encoder's error. Pixels only.
Result<void> save_rgb_image(const ImageView& picture, const std::filesystem::path& path);

// ---- Geometry -----------------------------------------------------------------------------------

// Degrees are reduced modulo 360: 90 = quarter turn clockwise ((x, y) -> (h-1-y, x)), 180 = half
// turn, 270 = quarter turn counter-clockwise ((x, y) -> (y, w-1-x)); any other angle gives an
// unchanged copy. The format is kept.
Image rotate_image(const ImageView& picture, std::uint16_t degrees);

// The window (x, y, width, height) cut to the picture's bounds; no pixels are copied.
ImageView crop_view(const ImageView& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                    std::uint32_t height);

// A tightly packed copy of a view (for example to keep a crop).
Image copy_image(const ImageView& picture);

// ---- Pixel formats ------------------------------------------------------------------------------

// Grey = round(0.2126 R + 0.7152 G + 0.0722 B); grey to colour repeats the value; alpha is dropped
// when the target has none and is 255 when the source has none. Same format: a copy.
Image convert_image(const ImageView& picture, PixelFormat format);

// ---- Resampling and filtering -------------------------------------------------------------------

// Triangle (bilinear, support 1), Catmull-Rom (cubic B = 0, C = 0.5, support 2), Lanczos3
// (sinc(x) sinc(x/3), support 3).
enum class Filter : std::uint8_t { Triangle, CatmullRom, Lanczos3 };

// `size` scaled to fit within box_w x box_h with its aspect ratio kept (small sizes grow), in double
// precision; each side rounded half away from zero and at least 1. An empty size gives 1 x 1.
ImageSize fit_within(ImageSize size, std::uint32_t box_w, std::uint32_t box_h);

// Separable resize to exactly width x height (each at least 1, else an error) in the same format.
// When shrinking along an axis the kernel is stretched by the scale, so every source pixel
// contributes; pixels past the edges are left out and the weights renormalised. Channels are
// filtered independently (alpha is not premultiplied); results are rounded and clamped to 0..255.
Result<Image> resize_image(const ImageView& picture, std::uint32_t width, std::uint32_t height,
                           Filter filter);

// Separable Gaussian blur, same kernel along rows and columns: `taps` (odd, at least 1) taps,
// tap i proportional to exp(-((i - taps/2) / sigma)^2 / 2), divided by their sum; outside the
// picture the edge pixel is repeated. Computed in 32-bit floats, rounded back to 8 bits. All
// channels, alpha included. Same format out.
Image gaussian_blur(const ImageView& picture, std::uint32_t taps, float sigma);

// Draws `top` onto `canvas` (which must be Rgba8, else an error) at (x, y) by "over" compositing,
// clipped to the canvas; a top without alpha is opaque. Changes `canvas`.
Result<void> composite_over_in_place(Image& canvas, const ImageView& top, std::int64_t x, std::int64_t y);

// Copies `top` (converted to the canvas format) onto `canvas` at (x, y), clipped; no blending.
void paste_in_place(Image& canvas, const ImageView& top, std::int64_t x, std::int64_t y);

// ---- Encoding -----------------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// Baseline JPEG at `quality` (clamped to 1..100). Grey stays grey; alpha is dropped (colours kept
// as stored). Chroma is subsampled 4:2:0 below quality 90 and kept whole from 90 up.
Result<Bytes> encode_jpeg(const ImageView& picture, int quality);

// PNG in the picture's own colour type (grey, RGB or RGBA), 8 bits per sample, zlib level 6.
Result<Bytes> encode_png(const ImageView& picture);
// The same at another zlib level (clamped to 0..9): lower is faster and larger. Without adaptive
// filters every row is stored unfiltered, which costs little on flat pictures such as rendered
// pages and saves the filter search.
Result<Bytes> encode_png(const ImageView& picture, int zlib_level, bool adaptive_filters = true);

// GIF (one frame, no transparency: alpha is dropped, colours kept). A picture of at most 256
// colours keeps them exactly; others are reduced to 256 by median cut.
Result<Bytes> encode_gif(const ImageView& picture);

// BMP: 24-bit, or 32-bit with alpha. Grey is stored as RGB.
Result<Bytes> encode_bmp(const ImageView& picture);

// ---- Tensors ------------------------------------------------------------------------------------

enum class ChannelOrder : std::uint8_t { Rgb, Bgr };

// Plane p holds (sample / divisor - mean[p]) / std[p], where plane 0 is R for Rgb and B for Bgr.
// divisor 1, mean 0, std 1 gives the 8-bit values as they are.
struct TensorNorm {
  ChannelOrder order = ChannelOrder::Rgb;
  float divisor = 255.0f;
  std::array<float, 3> mean{0.0f, 0.0f, 0.0f};
  std::array<float, 3> std{1.0f, 1.0f, 1.0f};
};

// Writes the picture into three planes of plane_width x plane_height floats (planar [3, H, W], as
// in a [1, 3, H, W] tensor), the picture at the top-left; values outside it are left untouched, so
// a caller can pad. Grey is used for all three channels; alpha is ignored. Errors: the picture
// larger than the plane, or `out` shorter than 3 * plane_width * plane_height.
Result<void> pack_planar(const ImageView& picture, std::span<float> out, std::uint32_t plane_width,
                         std::uint32_t plane_height, const TensorNorm& norm);

}  // namespace velmora::image
