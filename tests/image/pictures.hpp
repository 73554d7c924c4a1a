#pragma once
// Small pictures built in code for the image tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/image.hpp"

namespace velmora::image::testing {

// Every pixel different: channel c of (x, y) is (x * 7 + y * 13 + c * 50) % 256.
inline Image pattern(std::uint32_t w, std::uint32_t h, PixelFormat format) {
  Image img = *Image::create(w, h, format);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < img.channels(); ++c) {
        img.row(y)[x * img.channels() + c] = static_cast<std::uint8_t>((x * 7 + y * 13 + c * 50) % 256);
      }
    }
  }
  return img;
}

// Flat blocks of 8 x 8 pixels in distinct colours: survives JPEG well enough to tell orientations
// apart, and any flip or turn of it is a different picture.
inline Image blocks(std::uint32_t bw, std::uint32_t bh) {
  Image img = *Image::create(bw * 8, bh * 8, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const std::uint32_t b = (y / 8) * bw + x / 8;
      std::uint8_t* p = img.row(y) + x * 3;
      p[0] = static_cast<std::uint8_t>(b * 37 % 256);
      p[1] = static_cast<std::uint8_t>(255 - b * 53 % 256);
      p[2] = static_cast<std::uint8_t>(b * 91 % 256);
    }
  }
  return img;
}

inline void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline bool same_pixels(const ImageView& a, const ImageView& b) {
  if (a.width != b.width || a.height != b.height || a.format != b.format) return false;
  const std::size_t row_bytes = std::size_t{a.width} * a.channels();
  for (std::uint32_t y = 0; y < a.height; ++y) {
    if (!std::equal(a.row(y), a.row(y) + row_bytes, b.row(y))) return false;
  }
  return true;
}

}  // namespace velmora::image::testing
