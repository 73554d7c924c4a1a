// The installed OCR models read the committed text pages through run_model.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include <gtest/gtest.h>

#include "engine/model_registry.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "support/real_models.hpp"
#include "support/text_pages.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

// Loads the OCR engine once and runs it over each committed page's raw file bytes, so the page
// file goes to run_model still encoded. Every page must pass on its own; the scores are not
// averaged. A failed ASSERT ends the test at that page, while a failed EXPECT lets the remaining
// pages run.
TEST(RealOcrReading, ReadsTheTextPagesWithNinetyFivePercentOfTheCharacters) {
  if (!testing::real_file_present(fs::path(VELMORA_REPO_MODELS_DIR) / "ocr_korean.yaml"))
    GTEST_SKIP() << "OCR models not installed (bash scripts/download_models.sh)";
  const ModelsDir models = ModelsDir::fixed(VELMORA_REPO_MODELS_DIR);
  const ModelRegistry registry = scan_model_registry(models);
  const ModelMetadata* card = find_model(registry, "ocr_korean");
  ASSERT_NE(card, nullptr);
  auto engine = load_engine(*card, true, models);
  ASSERT_TRUE(engine) << engine.error().display();

  for (const testing::TextPage& page : testing::text_pages()) {
    SCOPED_TRACE(page.path.filename().string());
    std::ifstream in(page.path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto r = run_model(*engine, bytes, false);
    ASSERT_TRUE(r) << r.error().display();
    // get_if gives null when the result holds another kind of output, so the check below must come
    // before out is dereferenced.
    const auto* out = std::get_if<OcrOutput>(&*r);
    ASSERT_NE(out, nullptr);
    // A wrong line count does not stop the accuracy check, so one run reports both.
    EXPECT_EQ(out->lines.size(), page.lines.size());
    EXPECT_GE(testing::char_accuracy(testing::page_text(page), out->text), 0.95) << out->text;
  }
}

}  // namespace
}  // namespace velmora::engine
