// The whole per-file pipeline with the installed OCR models: printed pages read into fields, a page
// upside down, a page photographed on a desk with its text off the paper's edges.
#include <atomic>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "recognize/recognize.hpp"
#include "engine/flatten_steps.hpp"
#include "engine/onnx_engine.hpp"
#include "image/image.hpp"
#include "support/fixed_clock.hpp"
#include "support/ocr_models.hpp"
#include "support/page_photo.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"
#include "support/text_pages.hpp"

namespace velmora::recognize {
namespace {

namespace fs = std::filesystem;
using records::ProcessResult;

class RealOcrPipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(testing::installed_ocr_card())) return;
    auto loaded = testing::installed_ocr_engine();
    if (!loaded) {
      load_error_ = loaded.error().display();
      return;
    }
    model_ = std::make_unique<engine::EngineModelRunner>(std::make_shared<const engine::OnnxEngine>(std::move(*loaded)),
                                                         fine_detection_);
  }
  static void TearDownTestSuite() { model_.reset(); }

  void SetUp() override {
    if (!testing::real_file_present(testing::installed_ocr_card())) {
      GTEST_SKIP() << "OCR models not installed (bash scripts/download_models.sh)";
    }
    ASSERT_TRUE(model_) << load_error_;
  }

  // The page of truth.json named `file`.
  static testing::TextPage text_page(std::string_view file) {
    for (testing::TextPage& page : testing::text_pages()) {
      if (page.path.filename() == file) return page;
    }
    ADD_FAILURE() << "no page " << file;
    return {};
  }

  static inline const std::atomic<bool> fine_detection_{false};
  static inline std::unique_ptr<engine::EngineModelRunner> model_;
  static inline std::string load_error_;
  const testing::FixedClock clock_{testing::local_noon(2025, 3, 20)};
};

TEST_F(RealOcrPipeline, ReadsTheDateNumberAndTaxOfAPrintedPage) {
  const auto page = fs::path(VELMORA_FIXTURES_DIR) / "text_pages" / "fields01.png";
  const ProcessResult r = process_file_timed(*model_, page.string(), clock_);
  ASSERT_EQ(r.result_type, records::ResultType::Ocr) << r.error.value_or("");
  EXPECT_EQ(r.text_source, records::TextSource::Ocr);
  EXPECT_FALSE(r.view_path);
  ASSERT_TRUE(r.fields);
  EXPECT_EQ(r.fields->doc_date, "2025-03-14") << *r.extracted_text;
  EXPECT_EQ(r.fields->biz_no, "123-45-67891") << *r.extracted_text;
  EXPECT_EQ(r.fields->vat_amount, 1000) << *r.extracted_text;
  EXPECT_EQ(r.fields->quality, "");
}

// page01 upside down: read turned, as table extraction reads it, and its amounts with cents come
// out rounded, on an invoice rather than a card.
TEST_F(RealOcrPipeline, TurnsAnUpsideDownPageAndReadsItsAmounts) {
  const testing::TextPage truth = text_page("page01.png");
  const auto page = fs::path(VELMORA_FIXTURES_DIR) / "text_pages" / "upside01.png";
  const ProcessResult r = process_file_timed(*model_, page.string(), clock_);
  ASSERT_EQ(r.result_type, records::ResultType::Ocr) << r.error.value_or("");
  ASSERT_TRUE(r.extracted_text);
  EXPECT_GE(testing::char_accuracy(testing::page_text(truth), *r.extracted_text), 0.95) << *r.extracted_text;
  ASSERT_TRUE(r.view_path);
  EXPECT_EQ(fs::path(*r.view_path).filename(), "upright.png");
  ASSERT_TRUE(r.fields);
  EXPECT_NE(r.fields->doc_type, "명함");
  EXPECT_EQ(r.fields->vat_amount, 30946) << *r.extracted_text;  // "VAT 10 percent 30,946.14"
  EXPECT_EQ(r.extracted_text->find("，"), std::string::npos);
  fs::remove_all(fs::path(*r.view_path).parent_path());
}

// page08 (its lines 1.2 degrees off the paper's edges) photographed on a dark desk.
TEST_F(RealOcrPipeline, ReadsAPhotographedPageWhoseTextIsTiltedOnThePaper) {
  const testing::TextPage truth = text_page("page08.png");
  auto opened = image::open_image(truth.path);
  ASSERT_TRUE(opened) << opened.error();
  const image::Image rgb = image::convert_image(opened->image.view(), image::PixelFormat::Rgb8);
  const image::Image photo = testing::page_photo(rgb.view(), 1600, 1200,
                                                 {engine::QuadPoint{520, 90}, {1110, 110}, {1140, 1100}, {490, 1080}}, 60);
  const testing::TempDir dir;
  const fs::path file = dir.path() / "desk.png";
  ASSERT_TRUE(image::save_image(photo.view(), file));
  const ProcessResult r = process_file_timed(*model_, file.string(), clock_);
  ASSERT_EQ(r.result_type, records::ResultType::Ocr) << r.error.value_or("");
  ASSERT_TRUE(r.extracted_text);
  EXPECT_GE(testing::char_accuracy(testing::page_text(truth), *r.extracted_text), 0.9) << *r.extracted_text;
  if (r.view_path) fs::remove_all(fs::path(*r.view_path).parent_path());
}

}  // namespace
}  // namespace velmora::recognize
