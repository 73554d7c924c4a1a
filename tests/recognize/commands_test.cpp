// The recognition commands through the whole command table, with the synthetic classifier loaded
// as a user would load it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/engine_state.hpp"
#include "engine/engine_state.hpp"
#include "engine/models_dir.hpp"
#include "image/image.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

namespace velmora::recognize {
namespace {

namespace fs = std::filesystem;
using json::Json;

// The missing model is reported before the input matters: an empty batch, which has no file to
// fail on, gets the same message as a single path.
TEST(RecognitionCommands, NeedALoadedModel) {
  testing::TestApp app;
  const std::string not_loaded(engine::kEngineNotLoaded);
  EXPECT_EQ(app.error("process_document", Json{{"filePath", "/x.png"}}), not_loaded);
  EXPECT_EQ(app.error("process_batch", Json{{"filePaths", Json::array()}}), not_loaded);
}

TEST(RecognitionCommands, RunTheLoadedModelPerFile) {
  testing::TestApp app;
  const fs::path models = app.dir() / "models";
  fs::create_directories(models);
  std::ofstream(models / "cls.yaml") << "model_id: cls\ncategory: classification\nfile: classifier_logits.onnx\n"
                                        "input:\n  width: 224\n  height: 224\n  channels: 3\noutput:\n"
                                        "  type: classes\npostprocess:\n  type: none\n";
  fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "classifier_logits.onnx", models / "classifier_logits.onnx");
  // The registry must point at the temporary folder before refresh_models runs, and the refresh
  // must come before load_model, or the id "cls" has nothing to resolve to.
  engine::app_state(app.context()).registry.models_dir = engine::ModelsDir::fixed(models);
  app.value("refresh_models", Json::object());
  app.value("load_model", Json{{"modelId", "cls"}});

  // 32 by 24 differs from the model's 224 by 224 input, so an image_width of 32 below proves that
  // the picture's own size is reported, not the resized one.
  const auto picture = image::Image::filled(32, 24, image::PixelFormat::Rgb8, {90, 120, 150, 0});
  const auto png = image::encode_png(picture->view());
  const fs::path good = app.dir() / "사진.png";
  // The unnamed stream closes at the end of this statement, so the PNG is complete on disk before
  // a command reads it.
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  const fs::path missing = app.dir() / "없음.png";

  const Json one = app.value("process_document", Json{{"filePath", good.string()}});
  EXPECT_EQ(one.at("result_type"), "classification");
  EXPECT_EQ(one.at("model_id"), "cls");
  EXPECT_EQ(one.at("file_name"), "사진.png");
  EXPECT_EQ(one.at("image_width"), 32);
  EXPECT_FALSE(one.at("predictions").empty());
  // A classifier reads no text, so its first prediction's label stands in as the extracted text.
  EXPECT_EQ(one.at("extracted_text"), one.at("predictions")[0].at("label"));

  EXPECT_EQ(app.error("process_document", Json{{"filePath", missing.string()}}),
            "이미지 읽기 실패: 없음.png: 파일이 없어요");

  // The missing file sits between two good ones: its failure must fill its own slot, keep the
  // order and leave the third result equal to the first.
  const Json many = app.value("process_batch", Json{{"filePaths", {good.string(), missing.string(), good.string()}}});
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[0].at("result_type"), "classification");
  EXPECT_EQ(many[1].at("result_type"), "error");
  EXPECT_EQ(many[1].at("error"), "이미지 읽기 실패: 없음.png: 파일이 없어요");
  EXPECT_EQ(many[2].at("predictions"), many[0].at("predictions"));
}

}  // namespace
}  // namespace velmora::recognize
