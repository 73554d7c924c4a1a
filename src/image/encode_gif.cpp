// encode_gif: one-frame GIF with giflib. Pictures of at most 256 colours keep them exactly (in
// order of first appearance); others are reduced to 256 colours by giflib's median cut.
#include <gif_lib.h>

#include <string>
#include <unordered_map>

#include "image/detail.hpp"

namespace velmora::image {
namespace {

// GIF stores each side in a 16-bit field, so 65535 is the longest side it can record.
constexpr std::uint32_t kGifMaxSide = 65535;
constexpr int kPaletteSize = 256;

// giflib calls this for every piece of output. UserData is the pointer given to EGifOpen, so it
// must be a live Bytes. Returning n tells giflib that the whole piece was taken; a smaller count
// would count as a write error.
int write_bytes(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// GifErrorString gives null for a code it doesn't know, and a std::string must not be built from
// null.
std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return std::string("GIF encoding error: ") + (text != nullptr ? text : "unknown error");
}

// Owns the giflib handle. On an early return the destructor closes it; after close() the handle is
// null and the destructor does nothing. The Bytes behind `out` must outlive the writer, because
// closing still writes to it.
class GifWriter {
 public:
  explicit GifWriter(Bytes* out) { gif_ = EGifOpen(out, write_bytes, &error_); }
  ~GifWriter() {
    if (gif_ != nullptr) EGifCloseFile(gif_, &error_);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  GifFileType* get() const { return gif_; }
  // When EGifOpen fails there is no handle to ask, so the code it left in error_ is used;
  // afterwards giflib keeps the code in the handle.
  int error() const { return gif_ != nullptr ? gif_->Error : error_; }
  // Writes the trailer; the file is complete only when this succeeds.
  bool close() {
    GifFileType* gif = gif_;
    // Cleared before the close so that the destructor cannot close the same handle again, whatever
    // the result.
    gif_ = nullptr;
    return EGifCloseFile(gif, &error_) == GIF_OK;
  }
  // For use after close(), when the handle is gone and error() has nothing else to read.
  int close_error() const { return error_; }

 private:
  GifFileType* gif_ = nullptr;
  int error_ = 0;
};

// Frees the giflib colour table on every return path. GifMakeMapObject gives null when the count
// is not a power of two or memory runs out, so get() is checked before use.
class ColorMap {
 public:
  explicit ColorMap(int count, const GifColorType* colours) : map_(GifMakeMapObject(count, colours)) {}
  ~ColorMap() { GifFreeMapObject(map_); }
  ColorMap(const ColorMap&) = delete;
  ColorMap& operator=(const ColorMap&) = delete;
  ColorMapObject* get() const { return map_; }

 private:
  ColorMapObject* map_;
};

// Palette indices for every pixel with an exact palette, or false when there are over 256 colours.
bool exact_palette(const Image& rgb, std::vector<GifByteType>& indices, std::vector<GifColorType>& palette) {
  // Maps a packed colour to its palette index. `indices` must already have one entry per pixel,
  // since its size sets the length of the loop.
  std::unordered_map<std::uint32_t, GifByteType> seen;
  const std::uint8_t* p = rgb.data();
  for (std::size_t i = 0; i < indices.size(); ++i, p += 3) {
    const std::uint32_t key = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    auto it = seen.find(key);
    if (it == seen.end()) {
      // Tested only for a colour not seen before, so 256 colours pass and the 257th gives up,
      // leaving both vectors partly filled.
      if (seen.size() == kPaletteSize) return false;
      // The size before insertion is the new index: the first colour gets 0 and the 256th gets
      // 255, the largest a GifByteType holds. The palette grows in step, so index and position
      // agree.
      it = seen.emplace(key, static_cast<GifByteType>(seen.size())).first;
      palette.push_back(GifColorType{p[0], p[1], p[2]});
    }
    indices[i] = it->second;
  }
  return true;
}

}  // namespace

Result<Bytes> encode_gif(const ImageView& picture) {
  if (picture.empty()) return fail("GIF encoding error: empty picture");
  if (picture.width > kGifMaxSide || picture.height > kGifMaxSide) return fail("GIF encoding error: picture too large for GIF");
  // Gives three tightly packed bytes per pixel whatever the view's format or stride; the loops
  // below rely on that.
  const Image rgb = convert_image(picture, PixelFormat::Rgb8);
  const std::size_t count = std::size_t{rgb.width()} * rgb.height();
  std::vector<GifByteType> indices(count);
  std::vector<GifColorType> palette;
  if (!exact_palette(rgb, indices, palette)) {
    // The quantizer wants red, green and blue as separate planes, so the interleaved samples are
    // split first.
    std::vector<GifByteType> r(count), g(count), b(count);
    for (std::size_t i = 0; i < count; ++i) {
      r[i] = rgb.data()[3 * i];
      g[i] = rgb.data()[3 * i + 1];
      b[i] = rgb.data()[3 * i + 2];
    }
    int size = kPaletteSize;
    // Replaces the entries left by the failed exact attempt; the quantizer likewise overwrites
    // `indices`.
    palette.assign(kPaletteSize, GifColorType{0, 0, 0});
    if (GifQuantizeBuffer(rgb.width(), rgb.height(), &size, r.data(), g.data(), b.data(), indices.data(),
                          palette.data()) == GIF_ERROR) {
      return fail("GIF encoding error: cannot reduce the colours");
    }
  }
  // The colour table's size is a power of two, at least 2.
  int table = 2;
  while (table < static_cast<int>(palette.size())) table *= 2;
  // Pads with black entries that no pixel uses: 5 colours give a table of 8 with three of them,
  // and a single colour gives a table of 2.
  palette.resize(static_cast<std::size_t>(table), GifColorType{0, 0, 0});
  const ColorMap map(table, palette.data());
  if (map.get() == nullptr) return fail("GIF encoding error: cannot make the colour table");
  Bytes out;
  // Declared after `out`, so it is destroyed first and a close on an error path still has a buffer
  // to write to.
  GifWriter writer(&out);
  GifFileType* gif = writer.get();
  if (gif == nullptr) return fail(gif_error(writer.error()));
  const int w = static_cast<int>(rgb.width());
  const int h = static_cast<int>(rgb.height());
  // The table goes into the screen descriptor as the global one; the null map in the image
  // descriptor makes the frame use it.
  if (EGifPutScreenDesc(gif, w, h, map.get()->BitsPerPixel, 0, map.get()) == GIF_ERROR ||
      EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) {
    return fail(gif_error(writer.error()));
  }
  for (int y = 0; y < h; ++y) {
    if (EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * rgb.width(), w) == GIF_ERROR) {
      return fail(gif_error(writer.error()));
    }
  }
  // Closed here and not in the destructor, so that the trailer is in `out` before it is returned
  // and a failure can be reported.
  if (!writer.close()) return fail(gif_error(writer.close_error()));
  return out;
}

}  // namespace velmora::image
