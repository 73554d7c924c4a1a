// count_jpeg_scans: how much coded data a JPEG makes the decoder read. A progressive file may split
// its picture into any number of scans, each read over all the blocks of its components: a few
// kilobytes of scans can hold the decoder for minutes. Walked from the markers alone, without
// decoding: the frame header gives each component's blocks, each scan header its components.
#include <fmt/format.h>

#include <array>
#include <cstring>

#include "image/detail.hpp"

namespace velmora::image::detail {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;

// Start-of-frame markers: C0..CF but DHT (C4), JPG (C8) and DAC (CC).
bool is_frame(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Markers without a length: SOI, EOI, the restart markers and TEM.
bool stands_alone(std::uint8_t m) { return m == kSoi || m == kEoi || (m >= 0xD0 && m <= 0xD7) || m == 0x01; }

std::uint64_t blocks_across(std::uint64_t side, std::uint64_t factor, std::uint64_t largest) {
  const std::uint64_t samples = (side * factor + largest - 1) / largest;
  return (samples + 7) / 8;
}

}  // namespace

JpegScans count_jpeg_scans(std::span<const std::uint8_t> jpeg) {
  JpegScans out;
  std::array<std::uint64_t, 256> blocks{};  // by component id, from the frame header
  const std::size_t n = jpeg.size();
  std::size_t p = 2;
  while (p + 1 < n) {
    if (jpeg[p] != 0xFF) {
      ++p;  // stray bytes between segments
      continue;
    }
    const std::uint8_t m = jpeg[p + 1];
    if (m == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (m == kEoi) break;
    if (stands_alone(m)) {
      p += 2;
      continue;
    }
    if (p + 4 > n) break;
    const std::size_t length = be16(&jpeg[p + 2]);
    if (length < 2 || p + 2 + length > n) break;
    const std::uint8_t* body = &jpeg[p + 4];
    const std::size_t size = length - 2;
    if (is_frame(m) && size >= 6) {
      const std::uint64_t height = be16(body + 1);
      const std::uint64_t width = be16(body + 3);
      const std::size_t count = body[5];
      if (size >= 6 + 3 * count) {
        std::uint64_t h_max = 1;
        std::uint64_t v_max = 1;
        for (std::size_t c = 0; c < count; ++c) {
          h_max = std::max<std::uint64_t>(h_max, body[7 + 3 * c] >> 4);
          v_max = std::max<std::uint64_t>(v_max, body[7 + 3 * c] & 15);
        }
        for (std::size_t c = 0; c < count; ++c) {
          const std::uint8_t factors = body[7 + 3 * c];
          blocks[body[6 + 3 * c]] = blocks_across(width, std::max(factors >> 4, 1), h_max) *
                                    blocks_across(height, std::max(factors & 15, 1), v_max);
        }
      }
    }
    p += 2 + length;
    if (m != kSos) continue;
    ++out.scans;
    for (std::size_t c = 0; size >= 1 && c < body[0] && 1 + 2 * c < size; ++c) out.blocks += blocks[body[1 + 2 * c]];
    // The coded data runs to the next marker that is neither a stuffed byte nor a restart marker;
    // memchr leaps from one 0xFF to the next (about one byte in 256 of coded data).
    while (p + 1 < n) {
      const void* ff = std::memchr(jpeg.data() + p, 0xFF, n - 1 - p);
      if (ff == nullptr) {
        p = n - 1;
        break;
      }
      p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - jpeg.data());
      const std::uint8_t next = jpeg[p + 1];
      if (next != 0 && !(next >= 0xD0 && next <= 0xD7)) break;
      ++p;
    }
  }
  return out;
}

Result<void> check_jpeg_scans(std::span<const std::uint8_t> jpeg) {
  const JpegScans scans = count_jpeg_scans(jpeg);
  if (scans.blocks <= kMaxJpegScanBlocks) return ok();
  return fail(fmt::format("JPEG decoding error: {} scans read {} blocks, more than {}", scans.scans, scans.blocks,
                          kMaxJpegScanBlocks));
}

}  // namespace velmora::image::detail
