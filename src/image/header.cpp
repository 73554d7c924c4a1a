// Reading a picture's size from its header, without decoding pixels.
#include <webp/decode.h>

#include <cstring>

#include "image/detail.hpp"

namespace velmora::image::detail {
namespace {

Result<ImageSize> png_size(std::span<const std::uint8_t> b) {
  // IHDR is the first chunk: after the 8-byte signature and a 4-byte length its type is at 12, the
  // width at 16 and the height at 20, which makes 24 bytes enough.
  if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return fail("PNG decoding error: no IHDR header");
  const ImageSize size{be32(b.data() + 16), be32(b.data() + 20)};
  if (size.width == 0 || size.height == 0) return fail("PNG decoding error: invalid picture size");
  return size;
}

// C0 to CF mark frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic coding
// conditioning), whose contents would be misread as a size.
bool is_start_of_frame(std::uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks the segments up to the first frame header. It needs only the bytes up to the size fields,
// so the beginning of a file can be enough.
Result<ImageSize> jpeg_size(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return fail("JPEG decoding error: not a JPEG file");
  std::size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (b[pos] != 0xFF) return fail("JPEG decoding error: invalid marker");
    const std::uint8_t marker = b[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    // A scan or the end of the image before any frame header means there is no size to find.
    if (marker == 0xDA || marker == 0xD9) break;
    const std::size_t length = be16(b.data() + pos + 2);
    if (length < 2) return fail("JPEG decoding error: invalid segment length");
    if (is_start_of_frame(marker)) {
      // Marker, length and precision take 5 bytes, then come height and width with 2 each, 9 in
      // all. The height is stored first, so the width is read from pos + 7.
      if (pos + 9 > b.size()) break;
      const ImageSize size{be16(b.data() + pos + 7), be16(b.data() + pos + 5)};
      if (size.width == 0 || size.height == 0) return fail("JPEG decoding error: invalid picture size");
      return size;
    }
    // This may step past the end of the data; the loop condition then ends the walk with the error
    // below.
    pos += 2 + length;
  }
  return fail("JPEG decoding error: no frame header");
}

// Reads the logical screen size that follows the 6-byte signature, not the size of a single frame.
Result<ImageSize> gif_size(std::span<const std::uint8_t> b) {
  if (b.size() < 10) return fail("GIF decoding error: file too short");
  return ImageSize{le16(b.data() + 6), le16(b.data() + 8)};
}

Result<ImageSize> bmp_size(std::span<const std::uint8_t> b) {
  if (b.size() < 26) return fail("BMP decoding error: file too short");
  // The size of the info header tells the layouts apart: the 12-byte one stores 16-bit sides, the
  // others are read as signed 32-bit sides.
  const std::uint32_t header = le32(b.data() + 14);
  if (header == 12) return ImageSize{le16(b.data() + 18), le16(b.data() + 20)};
  const auto w = static_cast<std::int32_t>(le32(b.data() + 18));
  const auto h = static_cast<std::int32_t>(le32(b.data() + 22));
  // A negative height marks rows stored top to bottom, so -480 means 480 rows. INT32_MIN is
  // refused because negating it would overflow.
  if (w <= 0 || h == 0 || h == INT32_MIN) return fail("BMP decoding error: invalid picture size");
  return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h < 0 ? -h : h)};
}

Result<ImageSize> webp_size(std::span<const std::uint8_t> b) {
  int w = 0, h = 0;
  if (WebPGetInfo(b.data(), b.size(), &w, &h) == 0) return fail("WebP decoding error: invalid file");
  return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace

Result<ImageSize> read_header(std::span<const std::uint8_t> bytes, FileFormat format) {
  switch (format) {
    case FileFormat::Png: return png_size(bytes);
    case FileFormat::Jpeg: return jpeg_size(bytes);
    case FileFormat::Gif: return gif_size(bytes);
    case FileFormat::Bmp: return bmp_size(bytes);
    case FileFormat::Tiff: return read_tiff_size(bytes);
    case FileFormat::WebP: return webp_size(bytes);
    case FileFormat::Heif: return fail(unsupported_format_text());
    case FileFormat::Unknown: break;
  }
  return fail(unknown_format_text());
}

}  // namespace velmora::image::detail
