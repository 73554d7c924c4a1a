// The model and preference commands through the application's command entry. The log path is
// set once per process, so one application serves every test here.
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "command/app_context.hpp"
#include "engine/benchmark.hpp"
#include "engine/engine_state.hpp"
#include "engine/model_loader.hpp"
#include "engine/onnx_engine.hpp"
#include "support/command_probe.hpp"
#include "support/start_options.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace velmora::app {
namespace {

using testing::write_text;

namespace fs = std::filesystem;

// Id and file name are separate, so a card can point to a file that is absent or share the file of
// another card.
std::string card(const std::string& id, const std::string& file) {
  return "model_id: " + id + "\ncategory: object_detection\nfile: " + file +
         "\ninput:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n"
         "output:\n  type: boxes\npostprocess:\n  type: yolox\n";
}

// One application, log sink and folder serve the whole suite. Tests that add files to the models
// folder or switch a preference put things back at the end, because the list sizes of 2 and the
// flags checked elsewhere depend on it. The loaded model is not restored, so a test that needs one
// loads it first.
class EngineCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const fs::path models = *dir_ / "models";
    // Two cards but one model file: "yolox_s" can be loaded, while "other" stays listed with its
    // file missing.
    write_text(models / "yolox_s.yaml", card("yolox_s", "yolox_s.onnx"));
    write_text(models / "other.yaml", card("other", "other.onnx"));
    fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "yolox_stub.onnx", models / "yolox_s.onnx");
    sink_ = new testing::CaptureSink();
    auto app = start_application(testing::start_options_in(dir_->path(), models), *sink_);
    ASSERT_TRUE(app) << app.error();
    // Ownership leaves the result here and passes to the static pointer, which TearDownTestSuite
    // deletes.
    app_ = app->release();
  }
  static void TearDownTestSuite() {
    // The application goes first because it was started with the sink and works inside the folder.
    // If the start failed, app_ is still null and deleting it does nothing.
    delete app_;
    delete sink_;
    delete dir_;
  }

  // The reply comes through a callback, and this turns it into a return value. The pending object
  // must outlive the call, so it is read before the function ends.
  static CommandReply invoke(const std::string& name, const std::string& body = "{}") {
    testing::PendingReply pending;
    app_->invoke(name, body, false, pending.callback());
    return pending.get();
  }
  static json::Json ok_value(const std::string& name, const std::string& body = "{}") {
    const CommandReply reply = invoke(name, body);
    // EXPECT does not stop the test: after an unexpected refusal the error text is parsed and
    // returned, and the message names the command and its reply.
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return json::Json::parse(reply.body);
  }
  static std::string error_text(const std::string& name, const std::string& body = "{}") {
    const CommandReply reply = invoke(name, body);
    EXPECT_FALSE(reply.ok) << name << ": " << reply.body;
    // An error body is a JSON string. Any other type, such as the object of an unexpected success,
    // makes get throw.
    return json::Json::parse(reply.body).get<std::string>();
  }
  static std::string loaded_id() {
    engine::AppState& state = engine::app_state(app_->context());
    // The lock covers both the null check and the id, so the engine cannot be swapped in between
    // by code that takes the same mutex.
    const std::lock_guard lock(state.engine.mutex);
    return state.engine.engine ? state.engine.engine->model_id() : std::string("(none)");
  }
  static fs::path models() { return *dir_ / "models"; }

  static inline testing::TempDir* dir_ = nullptr;
  static inline testing::CaptureSink* sink_ = nullptr;
  static inline Application* app_ = nullptr;
};

TEST_F(EngineCommands, ModelListAndRefresh) {
  const json::Json list = ok_value("list_models");
  // "other" sorts before "yolox_s", and a model without its file is listed with the missing name
  // rather than dropped.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["model_id"], "other");
  EXPECT_EQ(list[0]["files_ready"], false);
  EXPECT_EQ(list[0]["missing_files"], json::Json::array({"other.onnx"}));
  EXPECT_EQ(list[1]["model_id"], "yolox_s");
  EXPECT_EQ(list[1]["files_ready"], true);

  // The new card shares yolox_s.onnx, so no second model file is needed. Listing still answers 2
  // from the registry read earlier; refreshing reads the folder again and finds 3.
  write_text(models() / "later.yaml", card("later", "yolox_s.onnx"));
  EXPECT_EQ(ok_value("list_models").size(), 2u);
  EXPECT_EQ(ok_value("refresh_models").size(), 3u);
  fs::remove(models() / "later.yaml");
  EXPECT_EQ(ok_value("refresh_models").size(), 2u);
}

TEST_F(EngineCommands, LoadUnloadAndPrepare) {
  // Starting without a model means that the id checked below must come from auto_prepare itself.
  ok_value("unload_model");
  const json::Json prepared = ok_value("auto_prepare");
  EXPECT_EQ(json::dump(prepared), R"({"model_id":"yolox_s","db_path":null,"done":["OCR 준비"],"errors":[]})");
  EXPECT_EQ(loaded_id(), "yolox_s");

  // An unknown id and a missing file both fail before the engine is replaced, so yolox_s stays
  // loaded after either.
  EXPECT_EQ(error_text("load_model", R"({"modelId":"nope"})"), "모델 메타데이터를 찾을 수 없습니다: nope");
  EXPECT_EQ(error_text("load_model", R"({"modelId":"other"})"),
            "모델 파일이 없습니다: other.onnx\n폴더: " + models().string() +
                "\n→ 프로젝트 루트에서 scripts/download_models.sh 을 실행하세요.");
  EXPECT_EQ(loaded_id(), "yolox_s");

  const json::Json info = ok_value("load_model", R"({"modelId":"yolox_s"})");
  EXPECT_EQ(info["model_id"], "yolox_s");
  EXPECT_EQ(info["input_width"], 64);
  // The number of keys is pinned, so a field added to the reply or dropped from it shows here.
  EXPECT_EQ(info.size(), 11u);

  EXPECT_TRUE(ok_value("unload_model").is_null());
  EXPECT_EQ(loaded_id(), "(none)");
  EXPECT_TRUE(ok_value("unload_model").is_null());  // nothing loaded: still null
}

TEST_F(EngineCommands, CpuOnlyIsSavedAndUnloads) {
  // A model has to be loaded first, or the switch would have nothing to unload and the "(none)"
  // below would prove little.
  ok_value("load_model", R"({"modelId":"yolox_s"})");
  ASSERT_EQ(loaded_id(), "yolox_s");
  EXPECT_TRUE(ok_value("set_cpu_only", R"({"cpuOnly":true})").is_null());
  EXPECT_EQ(loaded_id(), "(none)");
  EXPECT_TRUE(engine::app_state(app_->context()).cpu_only_flag.load());
  auto settings = files::read_all(*dir_ / "data" / "settings.json");
  ASSERT_TRUE(settings);
  // The search text has a space after the colon, so it depends on the indented form in which the
  // settings are written.
  EXPECT_NE(settings->find("\"cpu_only\": true"), std::string::npos) << *settings;
  // Later tests share this application and would otherwise run with the flag set.
  ok_value("set_cpu_only", R"({"cpuOnly":false})");
  EXPECT_FALSE(engine::app_state(app_->context()).cpu_only_flag.load());
}

TEST_F(EngineCommands, PreferencesThroughTheTable) {
  EXPECT_TRUE(ok_value("set_detect_fine", R"({"on":true})").is_null());
  EXPECT_TRUE(engine::app_state(app_->context()).fine_detection.load());
  ok_value("set_detect_fine", R"({"on":false})");
  EXPECT_FALSE(engine::app_state(app_->context()).fine_detection.load());

  // Spaces are dropped and the ten digits regrouped as 3, 2 and 5. "12345" has five digits and is
  // refused, leaving the stored number as it was, while an empty text clears it.
  EXPECT_EQ(ok_value("set_our_biz_no", R"({"bizNo":"123 45 67890"})"), "123-45-67890");
  EXPECT_EQ(ok_value("our_biz_no"), "123-45-67890");
  EXPECT_EQ(error_text("set_our_biz_no", R"({"bizNo":"12345"})"), "사업자번호는 숫자 10자리입니다 (예: 123-45-67891)");
  EXPECT_EQ(ok_value("our_biz_no"), "123-45-67890");
  EXPECT_EQ(ok_value("set_our_biz_no", R"({"bizNo":""})"), "");
  EXPECT_EQ(ok_value("our_biz_no"), "");
}

// Names and sizes are enough to reveal a file that was added, removed or changed in length.
std::map<std::string, std::uintmax_t> folder_sizes(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> sizes;
  for (const auto& entry : fs::directory_iterator(dir)) sizes[entry.path().filename().string()] = entry.file_size();
  return sizes;
}

TEST_F(EngineCommands, AnalyzeModelAnswersTheSummaryInKeyOrder) {
  const std::string path = (fs::path(VELMORA_FIXTURES_DIR) / "models" / "yolo_test.onnx").string();
  // The path goes through the JSON writer so that special characters in it are escaped.
  const json::Json summary = ok_value("analyze_model", json::dump(json::Json{{"modelPath", path}}));
  EXPECT_EQ(json::dump(summary),
            R"({"model_id":"yolo_test","input_name":"images","output_name":"output0","num_inputs":1,"num_outputs":1})");
  EXPECT_EQ(error_text("analyze_model", R"({"modelPath":"/nonexistent/a.onnx"})"),
            "모델 로드 실패: File at `/nonexistent/a.onnx` does not exist");
}

TEST_F(EngineCommands, RegisterUserModelThroughTheTable) {
  const fs::path user = *dir_ / "user" / "cat.onnx";
  fs::create_directories(user.parent_path());
  fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "yolo_test.onnx", user,
                fs::copy_options::overwrite_existing);
  const auto before = folder_sizes(models());
  // The id is passed as JSON so that a test can send either a text or null, which means no id.
  const auto args = [&](const std::string& category, const json::Json& id) {
    return json::dump(json::Json{{"modelPath", user.string()}, {"category", category}, {"modelId", id}});
  };
  EXPECT_EQ(error_text("register_user_model_cmd", args("ocr", nullptr)),
            "OCR 모델은 검출/인식/사전 파일이 함께 필요해 YAML 로 직접 등록해야 합니다 (docs/user-guide.md 의 Models 참고).");
  EXPECT_EQ(error_text("register_user_model_cmd", args("classification", "../cat")),
            "모델 ID 에 쓸 수 없는 글자가 있습니다: ../cat");
  EXPECT_EQ(folder_sizes(models()), before);

  // "detect" is not a known category and falls back to classification; the null id falls back to
  // the file name, "cat".
  const json::Json info = ok_value("register_user_model_cmd", args("detect", nullptr));
  EXPECT_EQ(info["model_id"], "cat");
  EXPECT_EQ(info["category"], "classification");
  EXPECT_EQ(info["files_ready"], true);
  const json::Json listed = ok_value("list_models");
  // The two cards of the suite plus the new one make 3, and "cat" sorts first.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], info);
  EXPECT_NE(loaded_id(), "cat") << "registration loads nothing";

  // Card and model are both removed and the registry is read again, so other tests find two models
  // in whatever order they run.
  fs::remove(models() / "cat.yaml");
  fs::remove(models() / "cat.onnx");
  EXPECT_EQ(ok_value("refresh_models").size(), 2u);
}

TEST_F(EngineCommands, BenchmarkWithoutSampleAnswersTheText) {
  // This needs a models folder without sample images, which is why the next test removes the one
  // it copies in.
  EXPECT_EQ(error_text("run_benchmark", R"({"runs":null})"),
            "샘플 이미지가 없습니다 (sample_detect_street.jpg, sample_classify_dog.jpg, test_image.jpg)");
}

TEST_F(EngineCommands, BenchmarkLeavesTheLoadedModelAndTheCpuOnlyFlag) {
  // The order matters: switching to CPU only unloads the model, so loading must come second.
  ok_value("set_cpu_only", R"({"cpuOnly":true})");
  ok_value("load_model", R"({"modelId":"yolox_s"})");
  fs::copy_file(fs::path(VELMORA_REPO_MODELS_DIR) / "test_image.jpg", models() / "test_image.jpg");
  // The log is shared by the whole process. Remembering its length limits the search below to
  // lines written by this benchmark, since an earlier load could have logged the same text.
  const std::uintmax_t log_start = fs::file_size(logging::log_path());

  const json::Json report = ok_value("run_benchmark", R"({"runs":1})");
  EXPECT_EQ(report["runs"], 1);
  // The first row runs on the CPU. The second tries the graphics card even though the CPU-only
  // flag is set, and the test expects a machine where DirectML is not available.
  EXPECT_EQ(report["rows"][0]["provider"], "CPU");
  EXPECT_EQ(report["rows"][1]["provider"], "사용 불가 (CPU 로 동작)");
  EXPECT_EQ(loaded_id(), "yolox_s");
  EXPECT_TRUE(engine::app_state(app_->context()).cpu_only_flag.load());
  auto whole = files::read_all(logging::log_path());
  ASSERT_TRUE(whole) << whole.error();
  const std::string log = whole->substr(log_start);
  EXPECT_NE(log.find("DirectML 사용 불가 → CPU"), std::string::npos) << "the graphics row tried the graphics card: " << log;

  fs::remove(models() / "test_image.jpg");
  ok_value("set_cpu_only", R"({"cpuOnly":false})");
}

}  // namespace
}  // namespace velmora::app
