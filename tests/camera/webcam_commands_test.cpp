// The webcam and results commands through the application's command entry, with the synthetic
// detector and classifier. Frames are JPEG bytes made here and sent as a raw body, as the page
// sends them. The log path is set once per process, so one application serves every test here.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "command/app_context.hpp"
#include "engine/engine_state.hpp"
#include "engine/model_category.hpp"
#include "engine/model_loader.hpp"
#include "engine/onnx_engine.hpp"
#include "image/image.hpp"
#include "shell/harness_server.hpp"
#include "support/command_probe.hpp"
#include "support/log_tail.hpp"
#include "support/start_options.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace velmora::camera {
namespace {

using testing::write_text;

namespace fs = std::filesystem;
using json::Json;

// The threshold goes into the card as text. The two detector cards share one model file and differ
// only in id and threshold: 0.25 lets the stub's boxes through, 0.99 drops them all.
std::string detector_card(const std::string& id, const std::string& threshold) {
  return "model_id: " + id + "\ncategory: object_detection\nfile: yolox_stub.onnx\n" +
         "input:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n" +
         "output:\n  type: boxes\n  confidence_threshold: " + threshold + "\npostprocess:\n  type: yolox\n";
}

std::string classifier_card() {
  return "model_id: cls\ncategory: classification\nfile: classifier_logits.onnx\n"
         "input:\n  width: 224\n  height: 224\n  channels: 3\noutput:\n  type: classes\n"
         "postprocess:\n  type: none\n";
}

// The bytes are copied into a std::string because both the command entry and the HTTP client take
// the body in that form.
std::string jpeg_frame(std::uint32_t w, std::uint32_t h) {
  auto picture = image::Image::filled(w, h, image::PixelFormat::Rgb8, {90, 120, 150, 0});
  EXPECT_TRUE(picture) << picture.error();
  auto jpeg = image::encode_jpeg(picture->view(), 80);
  EXPECT_TRUE(jpeg) << jpeg.error();
  return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

// The application log since construction.
class LogWatch : public testing::LogTail {
 public:
  // The log path is read here, so a LogWatch can only be made once the application has started.
  LogWatch() : LogTail(logging::log_path()) {}
};

class WebcamCommands : public ::testing::Test {
 protected:
  // The cards and model files are in place before the application starts on that folder. A failed
  // start returns early and leaves app_ and frame_ null, which the deletes in TearDownTestSuite
  // accept.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const fs::path models = *dir_ / "models";
    write_text(models / "det.yaml", detector_card("det", "0.25"));
    write_text(models / "nothing.yaml", detector_card("nothing", "0.99"));
    write_text(models / "cls.yaml", classifier_card());
    for (const char* file : {"yolox_stub.onnx", "classifier_logits.onnx"}) {
      fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / file, models / file);
    }
    sink_ = new testing::CaptureSink();
    auto app = app::start_application(testing::start_options_in(dir_->path(), models), *sink_);
    ASSERT_TRUE(app) << app.error();
    // Ownership passes to the raw static pointer; TearDownTestSuite is the one place that frees
    // it.
    app_ = app->release();
    frame_ = new std::string(jpeg_frame(640, 480));
  }
  static void TearDownTestSuite() {
    // The application goes first because it was given the sink by reference. The directory goes
    // last because the application was started on files inside it.
    delete app_;
    delete sink_;
    delete frame_;
    delete dir_;
  }
  // The application outlives each test, so a started webcam or loaded model would carry over. The
  // replies are ignored, as there may be nothing to stop or unload.
  void SetUp() override {
    invoke("camera_stop");
    invoke("unload_model");
  }

  // The application answers through a callback; PendingReply turns that into a return value. The
  // raw flag says whether the body is plain bytes or JSON text.
  static app::CommandReply invoke(const std::string& name, const std::string& body = "{}", bool raw = false) {
    testing::PendingReply pending;
    app_->invoke(name, body, raw, pending.callback());
    return pending.get();
  }
  static Json ok_value(const std::string& name, const std::string& body = "{}", bool raw = false) {
    const app::CommandReply reply = invoke(name, body, raw);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return Json::parse(reply.body);
  }
  // An error body is itself a JSON string, so it is parsed before its text can be compared.
  static std::string error_text(const std::string& name, const std::string& body = "{}", bool raw = false) {
    const app::CommandReply reply = invoke(name, body, raw);
    EXPECT_FALSE(reply.ok) << name << ": " << reply.body;
    return Json::parse(reply.body).get<std::string>();
  }
  static void load(const std::string& id) { ok_value("load_model", json::dump(Json{{"modelId", id}})); }
  static std::string frame_error(const std::string& bytes) { return error_text("camera_frame", bytes, true); }
  static Json frame_value(const std::string& bytes) { return ok_value("camera_frame", bytes, true); }
  // An engine of the given category and no sessions, put in the slot as a load would.
  static void install_bare_engine(engine::ModelCategory category) {
    // With no sessions the engine can't run a picture. It serves tests of what is decided from the
    // category alone, or of what happens when a frame can't be processed.
    auto bare = std::make_shared<engine::OnnxEngine>();
    bare->card.model_id = "bare";
    bare->card.category = category;
    bare->provider = "CPU";
    engine::AppState& state = engine::app_state(app_->context());
    // The slot is shared with the commands, so it is replaced under the same mutex that guards it.
    const std::lock_guard lock(state.engine.mutex);
    state.engine.engine = std::move(bare);
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline testing::CaptureSink* sink_ = nullptr;
  static inline app::Application* app_ = nullptr;
  static inline std::string* frame_ = nullptr;
};

TEST_F(WebcamCommands, FramesAreRefusedUntilStartAndAfterStop) {
  load("det");
  // Made after the load, so lines logged by the load stay out of the list checked at the end.
  const LogWatch log;
  // A loaded model alone is not enough: frames need camera_start as well.
  EXPECT_EQ(frame_error(*frame_), "카메라가 시작되지 않았습니다");
  EXPECT_EQ(json::dump(ok_value("camera_start")), R"({"model_id":"det","category":"object_detection","provider":"CPU"})");
  EXPECT_TRUE(invoke("camera_frame", *frame_, true).ok);
  EXPECT_TRUE(ok_value("camera_stop").is_null());
  // Stopping twice succeeds both times, but the log below holds a single stop line.
  EXPECT_TRUE(ok_value("camera_stop").is_null());
  EXPECT_EQ(frame_error(*frame_), "카메라가 시작되지 않았습니다");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] 카메라 시작: det (CPU)", "[INFO] 카메라 정지"}));
}

TEST_F(WebcamCommands, StartRefusesModelsThatAreNotDetectorsOrClassifiers) {
  const LogWatch log;
  // SetUp unloaded the model, so the missing engine is reported before any category could be
  // looked at.
  EXPECT_EQ(error_text("camera_start"),
            "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.");
  for (const auto category : {engine::ModelCategory::Ocr, engine::ModelCategory::Segmentation,
                              engine::ModelCategory::Embedding}) {
    SCOPED_TRACE(std::string(engine::model_category_name(category)));
    // A bare engine is enough here, because the refusal depends on the category and not on running
    // the model.
    install_bare_engine(category);
    EXPECT_EQ(error_text("camera_start"),
              "실시간 카메라는 객체 탐지·이미지 분류 모델에서만 쓸 수 있습니다. YOLOX-s 나 ResNet50 을 로드하세요.");
    EXPECT_EQ(frame_error(*frame_), "카메라가 시작되지 않았습니다") << "the refused start left the webcam stopped";
  }
  // gtest evaluates the streamed message only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(WebcamCommands, FrameRefusalsComeInTheirOrder) {
  load("det");
  ok_value("camera_start");
  const LogWatch log;
  // The body form is checked first: JSON, empty text and even real JPEG bytes get the same answer
  // when the raw flag is off.
  EXPECT_EQ(error_text("camera_frame", "{}", false), "프레임 형식 오류 (JPEG 바이트가 필요합니다)");
  EXPECT_EQ(error_text("camera_frame", "", false), "프레임 형식 오류 (JPEG 바이트가 필요합니다)");
  EXPECT_EQ(error_text("camera_frame", *frame_, false), "프레임 형식 오류 (JPEG 바이트가 필요합니다)")
      << "picture bytes sent as JSON text are refused like any JSON body";
  // Raw bytes get past that check and fail in the decoder. Only the fixed start is compared, since
  // the rest is the decoder's own wording.
  const std::string not_a_picture = frame_error("these bytes are no picture");
  EXPECT_EQ(not_a_picture.rfind("이미지 처리 실패: 이미지 디코딩 실패: ", 0), 0u) << not_a_picture;
  // 200 bytes keep the start of the JPEG but not the whole picture. The shorter prefix leaves open
  // which step of the processing fails.
  const std::string cut_jpeg = frame_error(frame_->substr(0, 200));
  EXPECT_EQ(cut_jpeg.rfind("이미지 처리 실패: ", 0), 0u) << cut_jpeg;

  // The engine is swapped while the webcam is started. The frame must still fail, as there are no
  // sessions, but for a reason other than a stopped webcam.
  install_bare_engine(engine::ModelCategory::Ocr);
  EXPECT_NE(frame_error(*frame_), "카메라가 시작되지 않았습니다") << "a model switch leaves the webcam started";
  ok_value("unload_model");
  // Unloading does not stop the webcam either, so the missing engine is what gets reported.
  EXPECT_EQ(frame_error(*frame_), "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.");
  EXPECT_TRUE(log.lines().empty()) << "frames write no log line: " << log.lines().front();
}

TEST_F(WebcamCommands, DetectorFrameCarriesBoxesAndNullPredictions) {
  load("det");
  ok_value("camera_start");
  // The clock runs around the whole call, so the time reported from inside it can't be longer.
  // steady_clock is used because it doesn't jump when the system time is changed.
  const auto sent = std::chrono::steady_clock::now();
  const Json reply = frame_value(*frame_);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply.items()) keys.push_back(key);
  // items() walks the keys in the order they were written, so this fixes the order as well as the
  // names.
  EXPECT_EQ(keys, (std::vector<std::string>{"ms", "width", "height", "detections", "predictions"}));
  EXPECT_TRUE(reply["ms"].is_number_unsigned());
  EXPECT_LE(reply["ms"].get<std::uint64_t>(), static_cast<std::uint64_t>(waited.count()));
  // The size is that of the sent frame, not the 64 by 64 input named in the card; the page needs
  // it to place boxes on its own picture.
  EXPECT_EQ(reply["width"], 640);
  EXPECT_EQ(reply["height"], 480);
  EXPECT_TRUE(reply["predictions"].is_null());
  ASSERT_TRUE(reply["detections"].is_array());
  ASSERT_FALSE(reply["detections"].empty());
  keys.clear();
  for (const auto& [key, value] : reply["detections"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"x1", "y1", "x2", "y2", "class_id", "label", "confidence"}));

  // The new model is used without another camera_start, since the webcam stays started across
  // loads.
  load("nothing");
  const Json none = frame_value(*frame_);
  // An empty array means the detector ran and found nothing; null, as for predictions below, means
  // this kind of model gives no such list.
  EXPECT_EQ(json::dump(none["detections"]), "[]");
  EXPECT_TRUE(none["predictions"].is_null());
}

TEST_F(WebcamCommands, ClassifierFrameCarriesAtMostFivePredictions) {
  load("cls");
  EXPECT_EQ(ok_value("camera_start")["category"], "classification");
  const Json reply = frame_value(*frame_);
  EXPECT_TRUE(reply["detections"].is_null());
  ASSERT_EQ(reply["predictions"].size(), 5u) << "the model scores 1000 classes";
  // The compared text stops before the confidence value, so the exact score is not fixed. The
  // label is "class_" plus the class number.
  EXPECT_EQ(json::dump(reply["predictions"][0]).rfind(R"({"class_id":7,"label":"class_7","confidence":)", 0), 0u)
      << reply["predictions"][0];
}

TEST_F(WebcamCommands, FrameWithAnUnreadableHeaderStillReachesTheModel) {
  load("det");
  ok_value("camera_start");
  // A PNG signature in front of a JPEG: the header read fails, the decoder still names the fault.
  const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + *frame_;
  // Only the processing prefix is required: the failed size read must not turn into a different
  // error.
  EXPECT_EQ(frame_error(bytes).rfind("이미지 처리 실패: ", 0), 0u);
}

TEST_F(WebcamCommands, ResultsCommandsAnswerThroughTheTable) {
  const fs::path results = *dir_ / "home" / "Velmora" / "Velmora 결과";
  EXPECT_EQ(ok_value("results_dir", R"({"kind":"cctv"})"), (results / "CCTV").string());
  EXPECT_EQ(error_text("results_dir", R"({"kind":"Camera"})"), "알 수 없는 결과 종류: Camera");

  const LogWatch log;
  const std::string png = "data:image/png;base64," + base64::encode("png bytes");
  const Json saved = ok_value("results_save", json::dump(Json{{"kind", "camera"}, {"name", "정문"}, {"png", png},
                                                             {"meta", Json{{"count", 2}}}}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"image_path", "json_path", "dir"}));
  const fs::path image = saved["image_path"].get<std::string>();
  EXPECT_EQ(image.parent_path(), fs::path(saved["dir"].get<std::string>()));
  // The day folder is skipped by going up two levels, because this save runs on the real clock and
  // its date is not known here.
  EXPECT_EQ(image.parent_path().parent_path(), results / "내장 카메라");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[INFO] 결과 저장: " + image.string()});

  // '@' is byte 64. The same message goes to the caller and, marked as an error, to the log.
  EXPECT_EQ(error_text("results_save", R"({"kind":"camera","name":"x","png":"@@@@","meta":null})"),
            "이미지 데이터 오류: Invalid symbol 64, offset 0.");
  EXPECT_EQ(log.lines().back(), "[ERROR] 결과 저장: 이미지 데이터 오류: Invalid symbol 64, offset 0.");

  const Json counted = ok_value("results_log_counts",
                                R"({"kind":"camera","source":"웹캠","counts":[{"label":"person","n":2}]})");
  // The count log lands beside the picture because both calls use the same kind on the same day.
  EXPECT_EQ(fs::path(counted.get<std::string>()), image.parent_path() / "개수기록.csv");
  // The two lines are the good save and the refused one.
  EXPECT_EQ(log.lines().size(), 2u) << "count logs write no log line";
}

TEST_F(WebcamCommands, HarnessPassesFrameBytesToTheWebcam) {
  load("det");
  ok_value("camera_start");
  const std::string token = shell::new_harness_token();
  shell::HarnessServer server(shell::AssetTable(), token);
  // The server is local to this test while the application is shared, so it is gone before
  // TearDownTestSuite deletes the application.
  server.attach(*app_);
  // Port 0 lets the system choose a free port; the port it chose comes back and is used for the
  // client.
  const auto port = server.start(0);
  ASSERT_TRUE(port) << port.error();
  httplib::Client client(std::string("127.0.0.1"), *port);
  const httplib::Headers cookie = {{"Cookie", "velmora_token=" + token}};

  // The content type decides the body form: an octet stream arrives as raw bytes, while
  // application/json further down is treated as JSON and refused.
  const auto frame = client.Post("/ipc/camera_frame", cookie, *frame_, "application/octet-stream");
  // This checks that an HTTP answer arrived at all, which must hold before its status and body can
  // be read.
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->status, 200) << frame->body;
  const Json reply = Json::parse(frame->body);
  EXPECT_EQ(reply["width"], 640);
  EXPECT_FALSE(reply["detections"].empty());

  const auto as_json = client.Post("/ipc/camera_frame", cookie, "{}", "application/json");
  ASSERT_TRUE(as_json);
  // A refused command becomes status 400, with the error as a JSON string in the body.
  EXPECT_EQ(as_json->status, 400);
  EXPECT_EQ(Json::parse(as_json->body), "프레임 형식 오류 (JPEG 바이트가 필요합니다)");
}

}  // namespace
}  // namespace velmora::camera
