#pragma once
// Helpers for tests that run the committed synthetic models: solid pictures, sessions and engines
// built from tests/fixtures/models, and reading one value of a planar tensor.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/onnx_engine.hpp"
#include "engine/session_builder.hpp"
#include "image/image.hpp"

namespace velmora::testing {

inline std::filesystem::path fixture_model_path(const std::string& name) {
  return std::filesystem::path(VELMORA_FIXTURES_DIR) / "models" / name;
}

inline image::Image solid(std::uint32_t w, std::uint32_t h, image::PixelFormat format,
                          std::array<std::uint8_t, 4> pixel) {
  auto img = image::Image::filled(w, h, format, pixel);
  EXPECT_TRUE(img) << img.error();
  return img ? std::move(*img) : image::Image{};
}

// A single-threaded CPU session of a fixture model; null (with a test failure) when it cannot load.
inline std::unique_ptr<engine::Session> fixture_session(const std::string& name) {
  const std::filesystem::path path = fixture_model_path(name);
  auto bytes = engine::read_model_bytes(path);
  if (!bytes) {
    ADD_FAILURE() << bytes.error().display();
    return nullptr;
  }
  auto session = engine::build_cpu_session(*bytes, path, 1);
  if (!session) {
    ADD_FAILURE() << session.error().display();
    return nullptr;
  }
  return std::move(*session);
}

// A box's edges, to within 1e-4 of a picture's size.
inline void expect_box(const engine::DetectionBox& b, float x1, float y1, float x2, float y2) {
  EXPECT_NEAR(b.x1, x1, 1e-4f);
  EXPECT_NEAR(b.y1, y1, 1e-4f);
  EXPECT_NEAR(b.x2, x2, 1e-4f);
  EXPECT_NEAR(b.y2, y2, 1e-4f);
}

// Value at (x, y) of plane `plane` of a planar [3, h, w] tensor.
inline float plane_at(const std::vector<float>& t, std::uint32_t w, std::uint32_t h, int plane,
                      std::uint32_t x, std::uint32_t y) {
  return t[static_cast<std::size_t>(plane) * w * h + std::size_t{y} * w + x];
}

}  // namespace velmora::testing
