#pragma once
// JPEG files built to cost the decoder far more than their size: a progressive grey picture split
// into any number of scans (written bit by bit, as no encoder of ours makes progressive files),
// and a small baseline file whose header claims a picture it holds no data for.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/image.hpp"

namespace velmora::testing {

namespace hostile_jpeg_detail {

class BitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++count_ == 8) {
        out_.push_back(acc_);
        if (acc_ == 0xFF) out_.push_back(0);  // a coded 0xFF is followed by a stuffed zero
        acc_ = 0;
        count_ = 0;
      }
    }
  }
  std::vector<std::uint8_t> finish() {
    while (count_ != 0) put(1, 1);
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
  std::uint8_t acc_ = 0;
  int count_ = 0;
};

inline void segment(std::vector<std::uint8_t>& out, std::uint8_t marker, const std::vector<std::uint8_t>& body) {
  const std::size_t length = body.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace hostile_jpeg_detail

// A grey width × height progressive JPEG of one flat colour: its DC scan, then the same first scan
// of every AC coefficient `scans` - 1 times over (runs of empty blocks, a few bytes each).
inline std::vector<std::uint8_t> progressive_jpeg(std::uint16_t width, std::uint16_t height, std::size_t scans) {
  using hostile_jpeg_detail::segment;
  const std::size_t blocks = std::size_t{(width + 7u) / 8u} * ((height + 7u) / 8u);
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  std::vector<std::uint8_t> quant = {0};
  quant.resize(65, 1);
  segment(out, 0xDB, quant);
  segment(out, 0xC2, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                      static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
  // DC: one code of one bit, difference category 0. AC: the fifteen end-of-band runs EOB0..EOB14,
  // codes of four bits in that order.
  std::vector<std::uint8_t> dc = {0x00, 1};
  dc.resize(17, 0);
  dc.push_back(0);
  segment(out, 0xC4, dc);
  std::vector<std::uint8_t> ac = {0x10, 0, 0, 0, 15};
  ac.resize(17, 0);
  for (std::uint8_t n = 0; n < 15; ++n) ac.push_back(static_cast<std::uint8_t>(n << 4));
  segment(out, 0xC4, ac);
  segment(out, 0xDA, {1, 1, 0x00, 0, 0, 0});
  hostile_jpeg_detail::BitWriter dc_bits;
  for (std::size_t b = 0; b < blocks; ++b) dc_bits.put(0, 1);
  const auto dc_data = dc_bits.finish();
  out.insert(out.end(), dc_data.begin(), dc_data.end());
  std::vector<std::uint8_t> ac_scan;
  segment(ac_scan, 0xDA, {1, 1, 0x00, 1, 63, 0});
  hostile_jpeg_detail::BitWriter ac_bits;
  for (std::size_t left = blocks; left > 0;) {
    const std::size_t run = std::min<std::size_t>(left, 32767);
    int n = 0;
    while ((run >> (n + 1)) != 0) ++n;
    ac_bits.put(static_cast<std::uint32_t>(n), 4);
    if (n > 0) ac_bits.put(static_cast<std::uint32_t>(run - (std::size_t{1} << n)), n);
    left -= run;
  }
  const auto ac_data = ac_bits.finish();
  ac_scan.insert(ac_scan.end(), ac_data.begin(), ac_data.end());
  for (std::size_t s = 1; s < scans; ++s) out.insert(out.end(), ac_scan.begin(), ac_scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A 16 × 16 baseline JPEG whose frame header claims width × height: a few hundred bytes that hold
// none of the picture's data.
inline std::vector<std::uint8_t> jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  const auto small = image::Image::filled(16, 16, image::PixelFormat::Rgb8, {48, 128, 192, 255});
  if (!small) std::abort();
  auto bytes = image::encode_jpeg(small->view(), 90);
  if (!bytes) std::abort();
  std::vector<std::uint8_t> out(bytes->begin(), bytes->end());
  for (std::size_t i = 0; i + 9 < out.size(); ++i) {
    if (out[i] == 0xFF && out[i + 1] == 0xC0) {
      out[i + 5] = static_cast<std::uint8_t>(height >> 8);
      out[i + 6] = static_cast<std::uint8_t>(height);
      out[i + 7] = static_cast<std::uint8_t>(width >> 8);
      out[i + 8] = static_cast<std::uint8_t>(width);
      return out;
    }
  }
  std::abort();
}

}  // namespace velmora::testing
