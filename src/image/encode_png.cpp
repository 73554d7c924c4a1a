// encode_png: 8-bit PNG in the picture's own colour type, with libpng. Errors arrive by longjmp,
// so the libpng calls sit in one function that holds nothing with a destructor.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>

#include "image/detail.hpp"

namespace velmora::image {
namespace {

constexpr int kDefaultZlibLevel = 6;

// One object serves the write and the error callbacks. The message sits in a plain array, so
// nothing here needs a destructor when longjmp leaves the callback.
struct PngSink {
  Bytes* out;
  char error[256];
};

void write_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + n);
}
// The data is already in memory, so there is nothing to flush. Passing null instead would make
// libpng fall back to its stdio flush, which expects a FILE pointer.
void flush_bytes(png_structp) {}

// libpng requires that an error handler does not return. The message is copied, cut to 255
// characters, before the jump back to write_raw.
void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message);
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

bool write_raw(png_structp png, png_infop info, const ImageView* picture, int color_type, int zlib_level,
               bool adaptive_filters) {
  // setjmp returns 0 when first called and 1 after on_error jumps here. It has to run before the
  // libpng calls below, because they may jump.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, picture->width, picture->height, 8, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, zlib_level);
  // Compression level and filter are set before the first row is written. Without this call libpng
  // chooses the filters itself.
  if (!adaptive_filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < picture->height; ++y) png_write_row(png, picture->row(y));
  png_write_end(png, info);
  return true;
}

// Owns both libpng structures. The constructor stops at the first one that cannot be made, ready()
// then says false, and the destructor copes with either of them being null.
class PngWriter {
 public:
  explicit PngWriter(PngSink* sink) {
    // libpng compares the version string with the library in use and returns null when the two do
    // not match.
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_error, on_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ != nullptr) png_set_write_fn(png_, sink, write_bytes, flush_bytes);
  }
  ~PngWriter() { png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  bool ready() const { return info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

Result<Bytes> encode_png(const ImageView& picture) { return encode_png(picture, kDefaultZlibLevel); }

Result<Bytes> encode_png(const ImageView& picture, int zlib_level, bool adaptive_filters) {
  if (picture.empty()) return fail("PNG encoding error: empty picture");
  int color_type = PNG_COLOR_TYPE_RGB;
  switch (picture.format) {
    case PixelFormat::Grey8: color_type = PNG_COLOR_TYPE_GRAY; break;
    case PixelFormat::Rgb8: color_type = PNG_COLOR_TYPE_RGB; break;
    case PixelFormat::Rgba8: color_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
  }
  Bytes out;
  // The sink points to `out` and the writer to the sink, so they are declared in this order and
  // destroyed in reverse.
  PngSink sink{&out, {}};
  PngWriter writer(&sink);
  if (!writer.ready()) return fail("PNG encoding error: cannot start the encoder");
  // On failure `out` may hold part of a file; it is dropped and only the message kept in the sink
  // is returned.
  if (!write_raw(writer.png(), writer.info(), &picture, color_type, std::clamp(zlib_level, 0, 9), adaptive_filters)) {
    return fail(std::string("PNG encoding error: ") + sink.error);
  }
  return out;
}

}  // namespace velmora::image
