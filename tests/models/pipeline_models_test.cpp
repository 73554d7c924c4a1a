// The whole per-file pipeline with the installed OCR models: a printed page read into fields.
#include <atomic>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "einvoice/einvoice.hpp"
#include "engine/engine.hpp"
#include "support/fixed_clock.hpp"
#include "support/ocr_models.hpp"
#include "support/real_models.hpp"

namespace velmora::einvoice {
namespace {

using records::ProcessResult;
TEST(RealOcrPipeline, ReadsTheDateNumberAndTaxOfAPrintedPage) {
  if (!testing::real_file_present(testing::installed_ocr_card())) {
    GTEST_SKIP() << "OCR models not installed (bash scripts/download_models.sh)";
  }
  auto loaded = testing::installed_ocr_engine();
  ASSERT_TRUE(loaded) << loaded.error().display();
  const std::atomic<bool> fine_detection{false};
  const engine::EngineModelRunner model(std::make_shared<const engine::OnnxEngine>(std::move(*loaded)), fine_detection);
  const testing::FixedClock clock(testing::local_noon(2025, 3, 20));

  const auto page = std::filesystem::path(VELMORA_FIXTURES_DIR) / "text_pages" / "fields01.png";
  const ProcessResult r = process_file_timed(model, page.string(), clock);
  ASSERT_EQ(r.result_type, "ocr") << r.error.value_or("");
  EXPECT_EQ(r.text_source, "ocr");
  EXPECT_FALSE(r.view_path);
  ASSERT_TRUE(r.fields);
  EXPECT_EQ(r.fields->doc_date, "2025-03-14") << *r.extracted_text;
  EXPECT_EQ(r.fields->biz_no, "123-45-67891") << *r.extracted_text;
  EXPECT_EQ(r.fields->vat_amount, 1000) << *r.extracted_text;
  EXPECT_EQ(r.fields->quality, "");
}

}  // namespace
}  // namespace velmora::einvoice
