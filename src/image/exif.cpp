// The camera orientation a file declares: the EXIF orientation tag (274) of IFD0, found in a JPEG
// APP1 segment, a PNG eXIf chunk, a WebP EXIF chunk, or a TIFF file's own first directory.
// Every read is bounds-checked; anything malformed means "no orientation".
#include <cstring>

#include "image/detail.hpp"

namespace velmora::image::detail {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

// Reads numbers in the byte order of the TIFF block. u16 and u32 do not check bounds themselves,
// so has() must be asked first for the same range.
struct Reader {
  std::span<const std::uint8_t> bytes;
  bool big_endian = false;

  // Compares with the bytes left instead of adding at + n, which could wrap. With 20 bytes, at 16
  // and n 4 pass, while n 5 fails. Testing `at` first keeps the subtraction from going below zero.
  bool has(std::size_t at, std::size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
  std::uint16_t u16(std::size_t at) const {
    return big_endian ? static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1])
                      : static_cast<std::uint16_t>(bytes[at + 1] << 8 | bytes[at]);
  }
  std::uint32_t u32(std::size_t at) const {
    return big_endian ? (std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3])
                      : (std::uint32_t{bytes[at + 3]} << 24 | std::uint32_t{bytes[at + 2]} << 16 |
                         std::uint32_t{bytes[at + 1]} << 8 | bytes[at]);
  }
};

// Takes an explicit length because some of the signatures contain zero bytes, where a string
// comparison would stop.
bool starts_with(std::span<const std::uint8_t> s, const char* text, std::size_t n) {
  return s.size() >= n && std::memcmp(s.data(), text, n) == 0;
}

// The prefix is optional here, so a chunk holding the bare TIFF block and one that starts with the
// JPEG-style prefix are both read.
Orientation from_exif_payload(std::span<const std::uint8_t> data) {
  if (starts_with(data, "Exif\0\0", 6)) data = data.subspan(6);
  return orientation_from_tiff_block(data);
}

// Walks from marker to marker until the first Exif segment, which decides the result.
Orientation from_jpeg(std::span<const std::uint8_t> b) {
  std::size_t pos = 2;  // after SOI
  while (pos + 4 <= b.size()) {
    if (b[pos] != 0xFF) return Orientation::None;
    const std::uint8_t marker = b[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return Orientation::None;  // image data starts
    // The length counts its own two bytes but not the marker. A length of 16 means 14 data bytes
    // from pos + 4, and the next marker at pos + 18.
    const std::size_t length = static_cast<std::size_t>(b[pos + 2]) << 8 | b[pos + 3];
    if (length < 2 || pos + 2 + length > b.size()) return Orientation::None;
    const auto data = b.subspan(pos + 4, length - 2);
    // APP1 also carries other data such as XMP, so a segment without the prefix is passed over.
    if (marker == 0xE1 && starts_with(data, "Exif\0\0", 6)) return from_exif_payload(data);
    pos += 2 + length;
  }
  return Orientation::None;
}

Orientation from_png(std::span<const std::uint8_t> b) {
  // Skips the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the data and a
  // 4-byte CRC, hence the 12 bytes beyond the data.
  std::size_t pos = 8;
  while (pos + 12 <= b.size()) {
    const std::uint32_t length = be32(b.data() + pos);
    // The loop condition keeps this subtraction from going below zero, and comparing with the
    // remainder avoids a sum that could overflow.
    if (length > b.size() - pos - 12) return Orientation::None;
    const auto type = b.subspan(pos + 4, 4);
    if (starts_with(type, "eXIf", 4)) return from_exif_payload(b.subspan(pos + 8, length));
    if (starts_with(type, "IEND", 4)) break;
    pos += 12 + std::size_t{length};
  }
  return Orientation::None;
}

Orientation from_webp(std::span<const std::uint8_t> b) {
  // Skips "RIFF", the file size and "WEBP"; each chunk then starts with a 4-byte name and a 4-byte
  // length.
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const std::uint32_t length = le32(b.data() + pos + 4);
    if (length > b.size() - pos - 8) return Orientation::None;
    if (starts_with(b.subspan(pos, 4), "EXIF", 4)) return from_exif_payload(b.subspan(pos + 8, length));
    // RIFF chunks are padded to an even size: a length of 5 moves on by 8 + 5 + 1 = 14 bytes.
    pos += 8 + std::size_t{length} + (length & 1u);
  }
  return Orientation::None;
}

}  // namespace

Orientation orientation_from_tiff_block(std::span<const std::uint8_t> tiff) {
  Reader r{tiff};
  if (starts_with(tiff, "MM\0*", 4)) {
    r.big_endian = true;
  } else if (!starts_with(tiff, "II*\0", 4)) {
    return Orientation::None;
  }
  if (!r.has(4, 4)) return Orientation::None;
  // The offset counts from the start of the TIFF block, not of the enclosing file, which is why
  // callers pass a span that begins at the byte-order mark.
  const std::uint32_t ifd = r.u32(4);
  if (!r.has(ifd, 2)) return Orientation::None;
  const std::uint16_t entries = r.u16(ifd);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // A 2-byte count precedes the 12-byte entries: with the directory at 8, entry 2 starts at 8 +
    // 2 + 24 = 34. Computed as size_t so that a large offset does not wrap at 32 bits.
    const std::size_t at = std::size_t{ifd} + 2 + std::size_t{i} * 12;
    if (!r.has(at, 12)) return Orientation::None;
    if (r.u16(at) != kOrientationTag) continue;
    if (r.u16(at + 2) != kTypeShort || r.u32(at + 4) < 1) return Orientation::None;
    // A SHORT sits in the first two bytes of the 4-byte value field in either byte order, so
    // reading 32 bits here would give a wrong value in big-endian files.
    const std::uint16_t value = r.u16(at + 8);
    if (value < 1 || value > 8) return Orientation::None;
    // The cast keeps the number, so the values of Orientation have to match EXIF's 1 to 8.
    return static_cast<Orientation>(value);
  }
  return Orientation::None;
}

Orientation read_orientation(std::span<const std::uint8_t> bytes, FileFormat format) {
  switch (format) {
    case FileFormat::Jpeg: return from_jpeg(bytes);
    case FileFormat::Png: return from_png(bytes);
    case FileFormat::WebP: return from_webp(bytes);
    case FileFormat::Tiff: return orientation_from_tiff_block(bytes);
    default: return Orientation::None;
  }
}

}  // namespace velmora::image::detail
