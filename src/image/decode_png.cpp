// PNG decoding with libpng. Palettes and low bit depths are expanded, 16-bit samples scaled to 8
// bits, transparency (alpha channel or tRNS) kept: the result is Grey8, Rgb8 or Rgba8 (grey with
// alpha becomes Rgba8). libpng reports errors by longjmp, so the calls that can fail live in small
// functions that hold nothing with a destructor.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "image/detail.hpp"

namespace velmora::image::detail {
namespace {

struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  char error[256];
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->size - src->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

void on_error(png_structp png, png_const_charp message) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->error, sizeof src->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
  int channels;
};

// Reads the header and sets up the transforms. Returns false on a libpng error.
bool read_header_raw(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const int color = png_get_color_type(png, info);
  const bool alpha = (color & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_scale_16(png);
  const bool grey = (color & PNG_COLOR_MASK_COLOR) == 0;
  if (grey && alpha) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->channels = png_get_channels(png, info);
  return true;
}

bool read_rows_raw(png_structp png, png_infop info, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

class PngReader {
 public:
  explicit PngReader(std::span<const std::uint8_t> bytes) : source_{bytes.data(), bytes.size(), 0, {}} {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, on_error, on_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ != nullptr) png_set_read_fn(png_, &source_, read_bytes);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ready() const { return info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  std::string error() const { return std::string("PNG decoding error: ") + source_.error; }

 private:
  PngSource source_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
  PngReader reader(bytes);
  if (!reader.ready()) return fail("PNG decoding error: cannot start the decoder");
  PngHeader header{};
  if (!read_header_raw(reader.png(), reader.info(), &header)) return fail(reader.error());
  PixelFormat format = PixelFormat::Rgb8;
  switch (header.channels) {
    case 1: format = PixelFormat::Grey8; break;
    case 3: format = PixelFormat::Rgb8; break;
    case 4: format = PixelFormat::Rgba8; break;
    default: return fail("PNG decoding error: unsupported colour layout");
  }
  if (auto budget = check_pixel_budget(header.width, header.height, channel_count(format)); !budget) {
    return std::move(budget).take_error();
  }
  Image out = allocate_unchecked(header.width, header.height, format);
  std::vector<png_bytep> rows(header.height);
  for (std::uint32_t y = 0; y < header.height; ++y) rows[y] = out.row(y);
  if (!read_rows_raw(reader.png(), reader.info(), rows.data())) return fail(reader.error());
  return out;
}

}  // namespace velmora::image::detail
