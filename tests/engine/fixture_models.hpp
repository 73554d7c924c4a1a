#pragma once
// Helpers for tests that run the committed synthetic models: solid pictures, sessions and engines
// built from tests/fixtures/models (the bar-reading OCR engine with its bar pictures), and reading
// one value of a planar tensor.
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

// No class names: detections and predictions are named by their class number's default.
inline const std::vector<std::string> kNoLabels;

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

// The stand-in detector finds every dark group; the bar reader reads each black bar as "1" and the
// mid grey between the bars, which joins them into one region for the detector, as nothing.
inline engine::OnnxEngine bar_engine(const std::string& reader = "bar_reader.onnx", std::size_t pool = 0) {
  engine::OnnxEngine engine;
  engine.card.model_id = "bars";
  engine.card.category = engine::ModelCategory::Ocr;
  engine.card.file = reader;
  engine.card.input = {64, 48, 3, "ocr"};
  engine.session = fixture_session(reader);
  for (std::size_t i = 0; i < pool; ++i) engine.rec_pool.push_back(fixture_session(reader));
  engine.det_session = fixture_session("db_stub.onnx");
  engine.dictionary = engine::parse_dictionary("1");
  engine.provider = "CPU";
  return engine;
}

// `bars` black bars `bar` wide and `height` high, `gap` apart, with the grey 100 between them, on
// an 8-bit RGB picture. The reader sees the bars at height 48 of a crop about 2.5 times the group's
// height: gaps stay wider than 15 pixels there, so each holds a whole 8-pixel column of light.
inline void draw_group(image::Image& picture, std::uint32_t x, std::uint32_t y, std::uint32_t bars,
                       std::uint32_t height, std::uint32_t bar = 12, std::uint32_t gap = 36) {
  const std::uint32_t width = bars * bar + (bars - 1) * gap;
  for (std::uint32_t row = y; row < y + height; ++row) {
    std::uint8_t* p = picture.row(row);
    for (std::uint32_t col = x; col < x + width; ++col) {
      const std::uint8_t v = (col - x) % (bar + gap) < bar ? 0 : 100;
      p[col * 3] = p[col * 3 + 1] = p[col * 3 + 2] = v;
    }
  }
}

// A box's edges, to within 1e-4 of a picture's size.
inline void expect_box(const records::DetectionBox& b, float x1, float y1, float x2, float y2) {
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
