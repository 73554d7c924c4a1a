// TIFF decoding with libtiff: the first directory, read through libtiff's RGBA interface. Grey
// files give Grey8, files with an extra alpha sample Rgba8, the rest Rgb8. The stored row order is
// kept; the orientation tag is applied by the caller like EXIF orientation.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/detail.hpp"

namespace velmora::image::detail {
namespace {

struct TiffSource {
  std::span<const std::uint8_t> bytes;
  std::uint64_t pos = 0;
  std::string error;
};

tmsize_t read_proc(thandle_t h, void* out, tmsize_t n) {
  auto* src = static_cast<TiffSource*>(h);
  if (n <= 0 || src->pos >= src->bytes.size()) return 0;
  const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), src->bytes.size() - src->pos);
  std::memcpy(out, src->bytes.data() + src->pos, take);
  src->pos += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* src = static_cast<TiffSource*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = src->pos;
  if (whence == SEEK_END) base = src->bytes.size();
  src->pos = base + off;
  return src->pos;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* src = static_cast<TiffSource*>(user);
  if (src->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    src->error = text;
  }
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffFile {
 public:
  explicit TiffFile(TiffSource* source) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, source);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxPixelBytes));
    tif_ = TIFFClientOpenExt("picture", "rm", source, read_proc, write_proc, seek_proc, close_proc, size_proc,
                             map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
  }
  ~TiffFile() {
    if (tif_ != nullptr) TIFFClose(tif_);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
  TIFF* get() const { return tif_; }

 private:
  TIFF* tif_ = nullptr;
};

class RgbaReader {
 public:
  RgbaReader() { std::memset(&img_, 0, sizeof img_); }
  ~RgbaReader() {
    if (begun_) TIFFRGBAImageEnd(&img_);
  }
  RgbaReader(const RgbaReader&) = delete;
  RgbaReader& operator=(const RgbaReader&) = delete;
  bool begin(TIFF* tif, char* message) {
    begun_ = TIFFRGBAImageBegin(&img_, tif, 0, message) != 0;
    return begun_;
  }
  TIFFRGBAImage& img() { return img_; }

 private:
  TIFFRGBAImage img_;
  bool begun_ = false;
};

std::string tiff_error(const TiffSource& source, const char* fallback) {
  return std::string("TIFF decoding error: ") + (source.error.empty() ? fallback : source.error.c_str());
}

// The common case, 8-bit grey or RGB with an optional alpha sample, stored in strips: read the
// rows as they are, which keeps straight alpha exact (the RGBA interface premultiplies it).
bool is_plain_8bit(TIFF* tif, std::uint16_t* samples) {
  std::uint16_t bits = 0, planar = PLANARCONFIG_CONTIG, photometric = 0;
  if (TIFFIsTiled(tif) != 0 || TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) == 0 || bits != 8 ||
      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, samples) == 0 ||
      TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) == 0 || planar != PLANARCONFIG_CONTIG ||
      TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 0) {
    return false;
  }
  if (photometric == PHOTOMETRIC_MINISBLACK) return *samples == 1 || *samples == 2;
  if (photometric == PHOTOMETRIC_RGB) return *samples == 3 || *samples == 4;
  return false;
}

Result<Image> read_plain(TIFF* tif, const TiffSource& source, std::uint16_t samples) {
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  const PixelFormat format = samples == 1 ? PixelFormat::Grey8 : (samples == 3 ? PixelFormat::Rgb8 : PixelFormat::Rgba8);
  if (auto budget = check_pixel_budget(w, h, channel_count(format)); !budget) return std::move(budget).take_error();
  if (static_cast<std::uint64_t>(TIFFScanlineSize64(tif)) != std::uint64_t{w} * samples) {
    return fail(tiff_error(source, "unexpected row size"));
  }
  Image out = allocate_unchecked(w, h, format);
  std::vector<std::uint8_t> line(std::size_t{w} * samples);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* dst = samples == 2 ? line.data() : out.row(y);
    if (TIFFReadScanline(tif, dst, y, 0) < 0) return fail(tiff_error(source, "cannot read the picture data"));
    if (samples == 2) {
      std::uint8_t* p = out.row(y);
      for (std::uint32_t x = 0; x < w; ++x, p += 4) {
        p[0] = p[1] = p[2] = line[2 * x];
        p[3] = line[2 * x + 1];
      }
    }
  }
  return out;
}

}  // namespace

Result<ImageSize> read_tiff_size(std::span<const std::uint8_t> bytes) {
  TiffSource source{bytes};
  TiffFile file(&source);
  if (file.get() == nullptr) return fail(tiff_error(source, "cannot read the file"));
  std::uint32_t w = 0, h = 0;
  if (TIFFGetField(file.get(), TIFFTAG_IMAGEWIDTH, &w) == 0 || TIFFGetField(file.get(), TIFFTAG_IMAGELENGTH, &h) == 0) {
    return fail(tiff_error(source, "no picture size"));
  }
  return ImageSize{w, h};
}

Result<Image> decode_tiff(std::span<const std::uint8_t> bytes) {
  TiffSource source{bytes};
  TiffFile file(&source);
  TIFF* tif = file.get();
  if (tif == nullptr) return fail(tiff_error(source, "cannot read the file"));
  if (std::uint16_t samples = 0; is_plain_8bit(tif, &samples)) return read_plain(tif, source, samples);
  char message[1024] = {};
  if (TIFFRGBAImageOK(tif, message) == 0) return fail(tiff_error(source, message));
  RgbaReader reader;
  if (!reader.begin(tif, message)) return fail(tiff_error(source, message));
  TIFFRGBAImage& img = reader.img();
  const std::uint32_t w = img.width;
  const std::uint32_t h = img.height;
  if (auto budget = check_pixel_budget(w, h, 4); !budget) return std::move(budget).take_error();
  // Keep the stored row order: the orientation tag is applied by the caller.
  img.req_orientation = ORIENTATION_TOPLEFT;
  img.orientation = ORIENTATION_TOPLEFT;
  std::vector<std::uint32_t> raster(std::size_t{w} * h);
  if (TIFFRGBAImageGet(&img, raster.data(), w, h) == 0) return fail(tiff_error(source, "cannot read the picture data"));
  const bool grey = (img.photometric == PHOTOMETRIC_MINISBLACK || img.photometric == PHOTOMETRIC_MINISWHITE) &&
                    img.samplesperpixel == 1;
  const PixelFormat format = img.alpha != 0 ? PixelFormat::Rgba8 : (grey ? PixelFormat::Grey8 : PixelFormat::Rgb8);
  Image out = allocate_unchecked(w, h, format);
  const std::uint32_t ch = out.channels();
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* in = raster.data() + std::size_t{y} * w;
    std::uint8_t* p = out.row(y);
    for (std::uint32_t x = 0; x < w; ++x, p += ch) {
      const std::uint32_t v = in[x];
      p[0] = static_cast<std::uint8_t>(TIFFGetR(v));
      if (ch >= 3) {
        p[1] = static_cast<std::uint8_t>(TIFFGetG(v));
        p[2] = static_cast<std::uint8_t>(TIFFGetB(v));
      }
      if (ch == 4) p[3] = static_cast<std::uint8_t>(TIFFGetA(v));
    }
  }
  return out;
}

}  // namespace velmora::image::detail
