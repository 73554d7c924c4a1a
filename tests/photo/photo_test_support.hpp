#pragma once
// What the photo-run tests share: files made on the spot, a camera-like scene, and a process that
// has no free file descriptor left.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.hpp"

namespace velmora::photo {

inline void touch(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

inline std::vector<std::string> relative(const std::vector<std::filesystem::path>& list,
                                         const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const std::filesystem::path& p : list) out.push_back(p.lexically_relative(root).generic_string());
  return out;
}

// Holds the open-file limit at the next free descriptor, so the next open fails with EMFILE (the
// tests run as root, for whom a folder without read rights is still readable). The sanitizers'
// runtime opens files of its own while it checks, so under them these tests do not run.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int next = ::open("/dev/null", O_RDONLY);
    ::close(next);
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(next);
    ::setrlimit(RLIMIT_NOFILE, &tight);
  }
  ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

 private:
  rlimit saved_{};
};


// A camera-like scene: soft light, hard-edged shapes and a little grain, as a JPEG.
inline void write_scene_jpeg(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
  image::Image img = *image::Image::create(w, h, image::PixelFormat::Rgb8);
  std::uint32_t grain = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* p = img.row(y);
    for (std::uint32_t x = 0; x < w; ++x, p += 3) {
      grain = grain * 1664525u + 1013904223u;
      const int n = static_cast<int>(grain >> 29) - 4;
      const bool square = (x / 160 + y / 120) % 3 == 0;
      const bool ring = std::abs(std::hypot(static_cast<double>(x) - w / 2.0, static_cast<double>(y) - h / 2.0) - 300) < 8;
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(60 + 150.0 * x / w) + n + (ring ? 90 : 0), 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(40 + 120.0 * y / h) + n + (square ? 70 : 0), 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::sin(x / 37.0)) + n, 0, 255));
    }
  }
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(image::save_image(img.view(), path)) << path;
}

}  // namespace velmora::photo
