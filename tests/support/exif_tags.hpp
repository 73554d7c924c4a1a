#pragma once
// Orientation tags put into encoded pictures: an EXIF block holding only the orientation, as a
// JPEG APP1 segment or a PNG eXIf chunk.
#include <zlib.h>

#include <cstdint>

#include "image/image.hpp"

namespace velmora::testing {

namespace exif_detail {
using image::Bytes;

inline Bytes be16(std::uint32_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
inline Bytes le16(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline Bytes text(const char* t, std::size_t n) { return Bytes(t, t + n); }

}  // namespace exif_detail

// An EXIF block (TIFF header and IFD0) holding only the orientation tag.
inline image::Bytes exif_block(std::uint16_t orientation, bool big_endian) {
  using namespace exif_detail;
  const auto u16 = big_endian ? be16 : le16;
  Bytes b = big_endian ? text("MM\0*", 4) : text("II*\0", 4);
  exif_detail::append(b, big_endian ? Bytes{0, 0, 0, 8} : Bytes{8, 0, 0, 0});  // IFD0 offset
  exif_detail::append(b, u16(1));                                              // one entry
  exif_detail::append(b, u16(0x0112));
  exif_detail::append(b, u16(3));                                              // SHORT
  exif_detail::append(b, big_endian ? Bytes{0, 0, 0, 1} : Bytes{1, 0, 0, 0});  // count 1
  exif_detail::append(b, u16(orientation));
  exif_detail::append(b, Bytes{0, 0});
  exif_detail::append(b, Bytes{0, 0, 0, 0});  // no next IFD
  return b;
}

// The JPEG with an APP1 "Exif" segment inserted after its SOI marker.
inline image::Bytes with_exif(const image::Bytes& jpeg, std::uint16_t orientation, bool big_endian) {
  using namespace exif_detail;
  Bytes payload = text("Exif\0\0", 6);
  exif_detail::append(payload, exif_block(orientation, big_endian));
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  exif_detail::append(out, Bytes{0xFF, 0xE1});
  exif_detail::append(out, be16(static_cast<std::uint32_t>(payload.size() + 2)));
  exif_detail::append(out, payload);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The PNG with an eXIf chunk inserted after IHDR.
inline image::Bytes with_exif_chunk(const image::Bytes& png, std::uint16_t orientation) {
  using namespace exif_detail;
  const Bytes data = exif_block(orientation, true);
  Bytes chunk;
  const auto len = static_cast<std::uint32_t>(data.size());
  exif_detail::append(chunk, Bytes{std::uint8_t(len >> 24), std::uint8_t(len >> 16), std::uint8_t(len >> 8), std::uint8_t(len)});
  exif_detail::append(chunk, text("eXIf", 4));
  exif_detail::append(chunk, data);
  const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>("eXIf"), 4), data.data(), static_cast<uInt>(data.size()));
  exif_detail::append(chunk, Bytes{std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
  Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
  exif_detail::append(out, chunk);
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

}  // namespace velmora::testing
