// The installed text detector on the committed text pages.
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/deskew.hpp"
#include "engine/model_registry.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/text_detection.hpp"
#include "image/image.hpp"
#include "support/real_models.hpp"
#include "support/text_pages.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

TEST(RealOcrDetection, FindsOneBoxPerLineInReadingOrder) {
  if (!testing::real_file_present(fs::path(VELMORA_REPO_MODELS_DIR) / "ocr_korean.yaml"))
    GTEST_SKIP() << "OCR models not installed (bash scripts/download_models.sh)";
  const ModelsDir models = ModelsDir::fixed(VELMORA_REPO_MODELS_DIR);
  const ModelRegistry registry = scan_model_registry(models);
  const ModelMetadata* card = find_model(registry, "ocr_korean");
  ASSERT_NE(card, nullptr);
  // Loaded once and used for every page; a failure here ends the test before any page is opened.
  auto engine = load_engine(*card, true, models);
  ASSERT_TRUE(engine) << engine.error().display();

  for (const testing::TextPage& page : testing::text_pages()) {
    SCOPED_TRACE(page.path.filename().string());
    auto opened = image::open_image(page.path);
    ASSERT_TRUE(opened) << opened.error();
    // Tilted pages are read as OCR reads them: straightened first.
    const auto level = deskew_image(opened->image.view());
    // An empty level means the page needed no straightening, so a level page that gets turned
    // fails here just as a tilted one left alone does.
    EXPECT_EQ(level.has_value(), page.tilt != 0.0f);
    const image::ImageView picture = level ? level->view() : opened->image.view();
    const auto found = detect_text_boxes(*engine, picture);
    ASSERT_TRUE(found) << found.error().display();
    // The count has to match before the order is worth checking, and a mismatch ends the test,
    // leaving later pages unchecked.
    ASSERT_EQ(found->boxes.size(), page.lines.size());
    for (std::size_t i = 1; i < found->boxes.size(); ++i) {
      const TextBox& above = found->boxes[i - 1];
      const TextBox& below = found->boxes[i];
      // The sums compare vertical centres without halving: boxes at 0.10-0.14 and 0.13-0.17
      // overlap yet pass, as 0.24 < 0.30. Equal centres fail, so two boxes side by side at one
      // height are not accepted as two lines.
      EXPECT_LT(above.y1 + above.y2, below.y1 + below.y2) << "line " << i;
    }
  }
}

}  // namespace
}  // namespace velmora::engine
