#pragma once
// What the recognition corpus tests share: a corpus PDF's pages rendered with their text layers,
// and a phone-photo reading handed to the pipeline through a fake recogniser over a sharp picture.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/ocr.hpp"
#include "image/image.hpp"
#include "pdf/pdf_support.hpp"
#include "records/records.hpp"
#include "support/fake_model.hpp"

namespace velmora::testing {

inline nlohmann::json read_json_document(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// The page pictures of a PDF, each rendered with its text layer into `dir`.
inline std::vector<std::string> render_pages(BoundEngine& engine, const std::filesystem::path& pdf,
                                             const std::filesystem::path& dir, std::int32_t max_pages) {
  std::vector<std::string> pages;
  engine.with_document(pdf.string(), [&](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    auto count = pdf::pdf_page_count(doc);
    ASSERT_TRUE(count) << count.error();
    for (std::int32_t i = 0; i < std::min(*count, max_pages); ++i) {
      auto loaded = pdf::load_pdf_page(doc, i);
      ASSERT_TRUE(loaded) << loaded.error();
      auto path = pdf::render_pdf_page(*loaded, i, dir);
      ASSERT_TRUE(path) << path.error();
      pages.push_back(*path);
    }
  });
  return pages;
}

// A sharp picture for the photo readings, so the blur check stays quiet. The fake recogniser
// answers by the picture's bytes: each `page` of a reading gets a picture of its own.
inline std::string sharp_photo_file(const std::filesystem::path& dir, const std::string& name = "photo.png",
                                    std::uint32_t page = 0) {
  auto picture = *image::Image::filled(400, 560, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      if (((x + page) / 4 + y / 4) % 2 == 0) std::fill_n(picture.row(y) + x * 3, 3, 0);
    }
  }
  const std::filesystem::path path = dir / name;
  EXPECT_TRUE(image::save_image(picture.view(), path));
  return path.string();
}

inline std::vector<records::OcrLine> photo_reading(const nlohmann::json& lines) {
  std::vector<records::OcrLine> out;
  for (const auto& l : lines) {
    out.push_back({l.at("text").get<std::string>(), l.at("confidence").get<float>(), l.at("x1").get<float>(),
                   l.at("y1").get<float>(), l.at("x2").get<float>(), l.at("y2").get<float>()});
  }
  return out;
}

// The model answers `path` with the recognised `lines`.
inline void answer_with_lines(FakeModel& model, const std::string& path, std::vector<records::OcrLine> lines) {
  engine::OcrOutput reading;
  reading.text = engine::join_ocr_lines(lines);
  reading.confidence = 0.95f;
  reading.lines = std::move(lines);
  model.answer_file(path, reading);
}

}  // namespace velmora::testing
