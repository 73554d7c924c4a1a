// GIF decoding with giflib: the first frame, drawn on the logical screen. The result is Rgba8
// when the frame has a transparent colour or does not cover the screen (the rest is transparent),
// else Rgb8.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "image/detail.hpp"

namespace velmora::image::detail {
namespace {

struct GifSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

int read_bytes(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const std::size_t take = std::min(static_cast<std::size_t>(std::max(n, 0)), src->size - src->pos);
  if (take > 0) std::memcpy(out, src->data + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

class GifFile {
 public:
  explicit GifFile(GifSource* source) { gif_ = DGifOpen(source, read_bytes, &open_error_); }
  ~GifFile() {
    int err = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &err);
  }
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;
  GifFileType* get() const { return gif_; }
  std::string error() const {
    const char* text = GifErrorString(gif_ != nullptr ? gif_->Error : open_error_);
    return std::string("GIF decoding error: ") + (text != nullptr ? text : "unknown error");
  }

 private:
  GifFileType* gif_ = nullptr;
  int open_error_ = 0;
};

}  // namespace

Result<Image> decode_gif(std::span<const std::uint8_t> bytes) {
  GifSource source{bytes.data(), bytes.size(), 0};
  GifFile file(&source);
  GifFileType* gif = file.get();
  if (gif == nullptr) return fail(file.error());
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(file.error());
    if (record == TERMINATE_RECORD_TYPE) return fail("GIF decoding error: the file holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return fail(file.error());
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4 && (ext[1] & 1) != 0) transparent = ext[4];
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return fail(file.error());
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(file.error());
    break;
  }
  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr) return fail("GIF decoding error: no colour map");
  if (desc.Width <= 0 || desc.Height <= 0) return fail("GIF decoding error: invalid picture size");
  const auto screen_w = static_cast<std::uint32_t>(gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width);
  const auto screen_h = static_cast<std::uint32_t>(gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height);
  const auto frame_w = static_cast<std::uint32_t>(desc.Width);
  const auto frame_h = static_cast<std::uint32_t>(desc.Height);
  const bool covers = desc.Left == 0 && desc.Top == 0 && frame_w >= screen_w && frame_h >= screen_h;
  const bool alpha = transparent >= 0 || !covers;
  const PixelFormat format = alpha ? PixelFormat::Rgba8 : PixelFormat::Rgb8;
  if (auto budget = check_pixel_budget(screen_w, screen_h, channel_count(format)); !budget) {
    return std::move(budget).take_error();
  }
  if (auto budget = check_pixel_budget(frame_w, 1, 1); !budget) return std::move(budget).take_error();
  Image out = allocate_unchecked(screen_w, screen_h, format);
  const std::uint32_t ch = out.channels();
  std::vector<GifByteType> line(frame_w);
  // Interlaced frames store rows in four passes.
  constexpr std::uint32_t kStart[4] = {0, 4, 2, 1};
  constexpr std::uint32_t kStep[4] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const std::uint32_t start = desc.Interlace ? kStart[pass] : 0;
    const std::uint32_t step = desc.Interlace ? kStep[pass] : 1;
    for (std::uint32_t fy = start; fy < frame_h; fy += step) {
      if (DGifGetLine(gif, line.data(), static_cast<int>(frame_w)) == GIF_ERROR) return fail(file.error());
      const std::uint64_t y = static_cast<std::uint64_t>(desc.Top) + fy;
      if (y >= screen_h) continue;
      std::uint8_t* row = out.row(static_cast<std::uint32_t>(y));
      for (std::uint32_t fx = 0; fx < frame_w; ++fx) {
        const std::uint64_t x = static_cast<std::uint64_t>(desc.Left) + fx;
        if (x >= screen_w) break;
        const int index = line[fx];
        std::uint8_t* p = row + x * ch;
        if (index == transparent) continue;  // stays transparent (all zero)
        if (index < map->ColorCount) {
          p[0] = map->Colors[index].Red;
          p[1] = map->Colors[index].Green;
          p[2] = map->Colors[index].Blue;
        }
        if (alpha) p[3] = 255;
      }
    }
  }
  return out;
}

}  // namespace velmora::image::detail
