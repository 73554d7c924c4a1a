// The whole per-file pipeline with the installed OCR models: printed pages read into fields, a page
// upside down, a page photographed on a desk with its text off the paper's edges, and receipts
// drawn through pixels as phones and scanners see them.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "recognize/recognize.hpp"
#include "engine/flatten_steps.hpp"
#include "engine/korean_lines.hpp"
#include "engine/onnx_engine.hpp"
#include "image/image.hpp"
#include "support/fixed_clock.hpp"
#include "support/ocr_models.hpp"
#include "support/page_photo.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"
#include "support/text_pages.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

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

// Receipts and card slips drawn through pixels by tests/fixtures/make_receipt_photos.py (Debian's
// Korean faces, a thermal look, photo steps): a long receipt turned a quarter and faded, a card slip
// on a wooden desk, a long receipt under a shadow across the sheet, and one receipt scanned grey and
// black and white.
fs::path receipt_photos() { return fs::path(VELMORA_FIXTURES_DIR) / "receipt_photos"; }

json::Json receipt_truth() {
  std::ifstream in(receipt_photos() / "truth.json", std::ios::binary);
  return *json::parse_strict(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// The shop's business number, the date and the total read right on every picture; the vendor right
// or marked for the user to check.
TEST_F(RealOcrPipeline, ReadsTheBusinessNumberDateAndTotalOfReceiptPhotosAndScans) {
  if (!engine::find_korean_line_model()) GTEST_SKIP() << "Korean line model not installed (scripts/setup)";
  const json::Json truth = receipt_truth();
  for (const auto& [name, want] : truth.items()) {
    SCOPED_TRACE(name);
    const ProcessResult r = process_file_timed(*model_, (receipt_photos() / name).string(), clock_);
    ASSERT_TRUE(r.fields) << r.error.value_or("");
    const records::ExtractedFields& f = *r.fields;
    EXPECT_EQ(text::digits_only(f.biz_no), text::digits_only(want.at("biz").get<std::string>()));
    EXPECT_EQ(f.doc_date, want.at("date").get<std::string>());
    EXPECT_EQ(f.total_amount, want.at("total").get<std::int64_t>());
    const auto& forms = want.at("vendor");
    const bool vendor_right = std::any_of(forms.begin(), forms.end(), [&](const json::Json& v) {
      return text::strip_spaces(v.get<std::string>()) == text::strip_spaces(f.vendor);
    });
    EXPECT_TRUE(vendor_right || std::count(f.low_confidence.begin(), f.low_confidence.end(), "vendor") > 0) << f.vendor;
  }
}

// The grey and the black-and-white scan of one receipt give one total, and the same supply and VAT.
TEST_F(RealOcrPipeline, AReceiptScannedGreyAndBlackAndWhiteGivesOneTotal) {
  if (!engine::find_korean_line_model()) GTEST_SKIP() << "Korean line model not installed (scripts/setup)";
  const ProcessResult grey = process_file_timed(*model_, (receipt_photos() / "scan_grey.png").string(), clock_);
  const ProcessResult bw = process_file_timed(*model_, (receipt_photos() / "scan_bw.png").string(), clock_);
  ASSERT_TRUE(grey.fields && bw.fields);
  EXPECT_EQ(grey.fields->total_amount, receipt_truth().at("scan_grey.png").at("total").get<std::int64_t>());
  EXPECT_EQ(bw.fields->total_amount, grey.fields->total_amount);
  EXPECT_EQ(bw.fields->supply_amount, grey.fields->supply_amount);
  EXPECT_EQ(bw.fields->vat_amount, grey.fields->vat_amount);
}

}  // namespace
}  // namespace velmora::recognize
