#pragma once
// What the benchmarks share: process CPU time and the 12-megapixel test photo.
//
// The photo is made at run time, never committed: `source` (a real photo) cut to 4:3 and enlarged to
// 4000 x 3000 when it is given and readable, else a synthetic scene. Light noise is added so the file
// codes like a camera picture.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "image/image.hpp"

namespace velmora::bench {

inline constexpr std::uint32_t kPhotoWidth = 4000;
inline constexpr std::uint32_t kPhotoHeight = 3000;

inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline image::Image synthetic_scene() {
  using image::Image;
  Image img = *Image::create(kPhotoWidth, kPhotoHeight, image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < kPhotoHeight; ++y) {
    std::uint8_t* p = img.row(y);
    for (std::uint32_t x = 0; x < kPhotoWidth; ++x, p += 3) {
      const double fx = x / 400.0, fy = y / 300.0;
      p[0] = static_cast<std::uint8_t>(128 + 100 * std::sin(fx * 1.3 + std::cos(fy)));
      p[1] = static_cast<std::uint8_t>(128 + 90 * std::cos(fy * 2.1 - fx * 0.7));
      p[2] = static_cast<std::uint8_t>(((x / 50) ^ (y / 50)) & 1 ? 200 : 60);
    }
  }
  return img;
}

inline image::Image twelve_megapixel_photo(const char* source) {
  using namespace image;
  Image photo;
  auto opened = source != nullptr ? open_image(source) : Result<OpenedImage>(fail("no source"));
  if (opened) {
    const Image rgb = convert_image(opened->image.view(), PixelFormat::Rgb8);
    const std::uint32_t h = std::min(rgb.height(), rgb.width() * 3 / 4);
    const std::uint32_t w = std::min(rgb.width(), h * 4 / 3);
    const ImageView part = crop_view(rgb.view(), (rgb.width() - w) / 2, (rgb.height() - h) / 2, w, h);
    photo = *resize_image(part, kPhotoWidth, kPhotoHeight, Filter::Lanczos3);
    std::printf("photo: %s enlarged to %ux%u\n", source, kPhotoWidth, kPhotoHeight);
  } else {
    photo = synthetic_scene();
    std::printf("photo: synthetic %ux%u\n", kPhotoWidth, kPhotoHeight);
  }
  std::mt19937 rng(12345);
  std::normal_distribution<float> noise(0.0f, 4.0f);
  for (std::uint8_t& v : photo.pixels()) v = static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0.0f, 255.0f));
  return photo;
}

}  // namespace velmora::bench
