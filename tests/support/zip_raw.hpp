#pragma once
// A reader of ZIP bytes as they are stored, written apart from libzip so tests can check what it
// wrote: the central directory in order, each entry with its local header and compressed bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::testing {

struct RawZipEntry {
  std::string name;
  std::uint16_t made_by = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint32_t external_attributes = 0;
  std::string central_extra;
  std::string local_extra;
  std::string comment;
  std::string data;  // compressed, as stored
  bool operator==(const RawZipEntry&) const = default;
};

namespace detail_zip {
inline std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}
}  // namespace detail_zip

// nullopt when the bytes are not a well-formed archive without ZIP64.
inline std::optional<std::vector<RawZipEntry>> read_raw_zip(std::span<const std::uint8_t> b) {
  using detail_zip::le;
  if (b.size() < 22) return std::nullopt;
  std::size_t eocd = b.size() - 22;
  while (le(b, eocd, 4) != 0x06054b50) {
    if (eocd == 0) return std::nullopt;
    --eocd;
  }
  const std::uint32_t count = le(b, eocd + 10, 2);
  std::size_t p = le(b, eocd + 16, 4);
  std::vector<RawZipEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (p + 46 > b.size() || le(b, p, 4) != 0x02014b50) return std::nullopt;
    RawZipEntry e;
    e.made_by = static_cast<std::uint16_t>(le(b, p + 4, 2));
    e.method = static_cast<std::uint16_t>(le(b, p + 10, 2));
    e.dos_time = static_cast<std::uint16_t>(le(b, p + 12, 2));
    e.dos_date = static_cast<std::uint16_t>(le(b, p + 14, 2));
    e.crc = le(b, p + 16, 4);
    const std::uint32_t csize = le(b, p + 20, 4);
    const std::size_t nlen = le(b, p + 28, 2), elen = le(b, p + 30, 2), clen = le(b, p + 32, 2);
    e.external_attributes = le(b, p + 38, 4);
    const std::size_t local = le(b, p + 42, 4);
    if (p + 46 + nlen + elen + clen > b.size()) return std::nullopt;
    const auto* base = reinterpret_cast<const char*>(b.data());
    e.name.assign(base + p + 46, nlen);
    e.central_extra.assign(base + p + 46 + nlen, elen);
    e.comment.assign(base + p + 46 + nlen + elen, clen);
    if (local + 30 > b.size() || le(b, local, 4) != 0x04034b50) return std::nullopt;
    const std::size_t lnlen = le(b, local + 26, 2), lelen = le(b, local + 28, 2);
    const std::size_t data_at = local + 30 + lnlen + lelen;
    if (data_at + csize > b.size()) return std::nullopt;
    e.local_extra.assign(base + local + 30 + lnlen, lelen);
    e.data.assign(base + data_at, csize);
    entries.push_back(std::move(e));
    p += 46 + nlen + elen + clen;
  }
  return entries;
}

}  // namespace velmora::testing
