// The Image type, views, crops and copies, and the memory cap.
#include "image/image.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "image/detail.hpp"

namespace velmora::image {

// Does not check the memory cap, so a caller must have done that or take the size from an existing
// picture. resize() sets the samples to 0, and widening the width first keeps the product from
// wrapping at 32 bits.
Image allocate_unchecked(std::uint32_t width, std::uint32_t height, PixelFormat format) {
  Image out;
  out.width_ = width;
  out.height_ = height;
  out.format_ = format;
  out.pixels_.resize(std::size_t{width} * height * channel_count(format));
  return out;
}

Result<Image> Image::create(std::uint32_t width, std::uint32_t height, PixelFormat format) {
  // The cap is checked before anything is allocated, so an oversized request costs no memory.
  if (auto budget = detail::check_pixel_budget(width, height, channel_count(format)); !budget) {
    return std::move(budget).take_error();
  }
  return allocate_unchecked(width, height, format);
}

Result<Image> Image::filled(std::uint32_t width, std::uint32_t height, PixelFormat format,
                            std::array<std::uint8_t, 4> pixel) {
  auto made = create(width, height, format);
  if (!made) return made;
  Image& img = *made;
  const std::uint32_t ch = img.channels();
  std::uint8_t* p = img.data();
  const std::size_t count = std::size_t{width} * height;
  // Copies only as many bytes as the format has channels: for Rgb8 the fourth value of `pixel` is
  // ignored.
  for (std::size_t i = 0; i < count; ++i, p += ch) std::memcpy(p, pixel.data(), ch);
  return made;
}

ImageView crop_view(const ImageView& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                    std::uint32_t height) {
  ImageView out = picture;
  // Clamping the corner first keeps the subtractions below from wrapping. In a picture 100 wide, x
  // 80 and width 50 give 20 columns, while x 150 becomes 100 and leaves none.
  const std::uint32_t x0 = std::min(x, picture.width);
  const std::uint32_t y0 = std::min(y, picture.height);
  out.width = std::min(width, picture.width - x0);
  out.height = std::min(height, picture.height - y0);
  // Returns before the data pointer is moved, since a corner at the picture's edge has no pixel to
  // point to.
  if (out.empty()) {
    out.width = out.height = 0;
    return out;
  }
  // The stride stays that of the whole picture, so rows of the crop are still found in the
  // original memory.
  out.data = picture.pixel(x0, y0);
  return out;
}

Image copy_image(const ImageView& picture) {
  Image out = allocate_unchecked(picture.width, picture.height, picture.format);
  const std::size_t row_bytes = out.stride();
  // Goes row by row because the source stride may be larger than a packed row.
  for (std::uint32_t y = 0; y < picture.height; ++y) std::memcpy(out.row(y), picture.row(y), row_bytes);
  return out;
}

// Clips in signed 64-bit numbers so that `top` may start left of or above the canvas. With x -10,
// a top 30 wide and a canvas 100 wide, columns 0 to 19 are filled from column 10 of `top`. `top`
// must not share the canvas's pixels, because memcpy does not allow overlap.
void paste_in_place(Image& canvas, const ImageView& top, std::int64_t x, std::int64_t y) {
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t upper = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(x + top.width, canvas.width());
  const std::int64_t lower = std::min<std::int64_t>(y + top.height, canvas.height());
  if (left >= right || upper >= lower) return;
  const ImageView part = crop_view(top, static_cast<std::uint32_t>(left - x), static_cast<std::uint32_t>(upper - y),
                                   static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(lower - upper));
  // Declared outside the branch because src may point into it until the copy is done. Only the
  // visible part is converted.
  Image converted;
  const ImageView* src = &part;
  ImageView converted_view;
  if (part.format != canvas.format()) {
    converted = convert_image(part, canvas.format());
    converted_view = converted.view();
    src = &converted_view;
  }
  const std::size_t ch = canvas.channels();
  // The source is in the canvas format by now, so the canvas's channel count fits both sides.
  const std::size_t row_bytes = std::size_t{src->width} * ch;
  for (std::uint32_t r = 0; r < src->height; ++r) {
    std::memcpy(canvas.row(static_cast<std::uint32_t>(upper) + r) + static_cast<std::size_t>(left) * ch, src->row(r),
                row_bytes);
  }
}

namespace detail {

// The builtins return true on overflow, so a product that wrapped cannot pass as small. A 20000 x
// 20000 picture needs 400,000,000 bytes as Grey8 and fits, but 1,200,000,000 as Rgb8 and is
// refused.
Result<void> check_pixel_budget(std::uint64_t width, std::uint64_t height, std::uint32_t channels) {
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, channels, &bytes) ||
      bytes > kMaxPixelBytes) {
    return fail(fmt::format("image too large: {} x {} pixels would need more than the 512 MiB memory limit",
                            width, height));
  }
  return ok();
}

// Both texts are shared by decode_as and read_header, so the two report a format in the same
// words.
std::string unsupported_format_text() { return "unsupported image format"; }
std::string unknown_format_text() { return "the image format could not be determined"; }

}  // namespace detail

}  // namespace velmora::image
