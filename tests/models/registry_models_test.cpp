// The real models: the cards in the repository, and the models scripts/download_models.sh installs.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/model_card.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/session.hpp"
#include "support/real_models.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

// The cards shipped in the repository read cleanly; after scripts/download_models.sh the cards it
// installs have all their files.
TEST(RepoModels, CardsReadAndInstalledModelsAreComplete) {
  const ModelsDir models = ModelsDir::fixed(VELMORA_REPO_MODELS_DIR);
  ::testing::internal::CaptureStderr();
  const ModelRegistry registry = scan_model_registry(models);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(find_model(registry, "yolox_s"), nullptr);
  // The installed YOLOv8n detector: the standard letterbox and its raw heads decoded here.
  EXPECT_EQ(find_model(registry, "yolox_s")->file, "yolov8n_heads.onnx");
  EXPECT_EQ(find_model(registry, "yolox_s")->input.preprocess, "yolo_letterbox");
  EXPECT_EQ(find_model(registry, "yolox_s")->postprocess.type, "yolo_heads");
  ASSERT_NE(find_model(registry, "isnet"), nullptr);
  if (!testing::real_file_present(fs::path(VELMORA_REPO_MODELS_DIR) / ".downloaded"))
    GTEST_SKIP() << "models not installed (bash scripts/download_models.sh)";
  for (const char* id : {"ocr_korean", "ocr_cls", "isnet", "yolox_s"}) {
    SCOPED_TRACE(id);
    const ModelMetadata* card = find_model(registry, id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(missing_model_files(models, *card), std::vector<std::string>{});
  }
}

// The OCR models installed by scripts/download_models.sh load for real.
TEST(RealModels, InstalledOcrModelsLoad) {
  const ModelsDir models = ModelsDir::fixed(VELMORA_REPO_MODELS_DIR);
  const ModelRegistry registry = scan_model_registry(models);
  if (!testing::real_file_present(fs::path(VELMORA_REPO_MODELS_DIR) / "ocr_korean.yaml"))
    GTEST_SKIP() << "OCR models not installed (bash scripts/download_models.sh)";
  const ModelMetadata* card = find_model(registry, "ocr_korean");
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(missing_model_files(models, *card), std::vector<std::string>{});
  auto engine = load_engine(*card, true, models);
  ASSERT_TRUE(engine) << engine.error().display();
  EXPECT_EQ(engine->dictionary.size(), 6625u);  // blank + 6623 characters + space
  ASSERT_NE(engine->det_session, nullptr);
  EXPECT_EQ(engine->det_session->inputs().at(0).name, "x");
  EXPECT_EQ(engine->session->inputs().at(0).shape, (std::vector<std::int64_t>{-1, 3, 48, -1}));
  // The recogniser's output has one score per dictionary entry.
  auto out = run_session(*engine->session, {1, 3, 48, 160}, std::vector<float>(3 * 48 * 160, 0.0f));
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out->shape.back(), 6625);
}

}  // namespace
}  // namespace velmora::engine
