#pragma once
// What the pipeline tests share: the clock they run at and small pictures written to files.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/image.hpp"
#include "support/fixed_clock.hpp"

namespace velmora::recognize {

inline const testing::FixedClock kPipelineClock(testing::local_noon(2024, 1, 20));

inline std::string as_text(const image::Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::string write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

inline std::string png_of(const image::Image& picture) { return as_text(*image::encode_png(picture.view())); }

inline image::Image grey(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return *image::Image::filled(w, h, image::PixelFormat::Rgb8, {v, v, v, 0});
}

}  // namespace velmora::recognize
