// The IP-camera commands through the application's command entry: the start checks in their
// order, the frame rate as logged and as ffmpeg gets it, restarts and stops with the threads they
// leave, and a clip analysed by the synthetic detector with a saved count line. ffmpeg is the
// real one from PATH, or a script put in the add-on folder that notes its arguments.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "camera/camera_state.hpp"
#include "command/app_context.hpp"
#include "engine/engine_state.hpp"
#include "engine/model_category.hpp"
#include "engine/model_loader.hpp"
#include "engine/onnx_engine.hpp"
#include "platform/ffmpeg.hpp"
#include "shell/harness_server.hpp"
#include "support/command_probe.hpp"
#include "support/ipcam_sources.hpp"
#include "support/log_tail.hpp"
#include "support/start_options.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace velmora::camera {
namespace {

using testing::write_text;

namespace fs = std::filesystem;
using json::Json;
using testing::EventLog;

constexpr std::chrono::seconds kThreadsEnd{30};

class IpcamCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const fs::path models = *dir_ / "models";
    write_text(models / "det.yaml",
          "model_id: det\ncategory: object_detection\nfile: yolox_stub.onnx\n"
          "input:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n"
          "output:\n  type: boxes\n  confidence_threshold: 0.25\npostprocess:\n  type: yolox\n");
    fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "yolox_stub.onnx", models / "yolox_stub.onnx");
    events_ = new EventLog();
    auto app = app::start_application(testing::start_options_in(dir_->path(), models), *events_);
    ASSERT_TRUE(app) << app.error();
    app_ = app->release();
    clip_ = new fs::path(*dir_ / "clip.mp4");
    ASSERT_TRUE(testing::make_clip(*clip_, 1));
  }
  static void TearDownTestSuite() {
    delete app_;
    delete events_;
    delete clip_;
    delete dir_;
  }
  void SetUp() override { invoke("ipcam_stop_all"); }
  void TearDown() override {
    invoke("ipcam_stop_all");
    EXPECT_TRUE(state().live_threads.wait_for(0, kThreadsEnd));
    std::error_code ec;
    fs::remove(addon(), ec);
  }

  static app::CommandReply invoke(const std::string& name, const std::string& body = "{}") {
    testing::PendingReply pending;
    app_->invoke(name, body, false, pending.callback());
    return pending.get();
  }
  static Json ok_value(const std::string& name, const Json& body = Json::object()) {
    const app::CommandReply reply = invoke(name, json::dump(body));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    return Json::parse(reply.body);
  }
  static std::string error_text(const std::string& name, const Json& body) {
    const app::CommandReply reply = invoke(name, json::dump(body));
    EXPECT_FALSE(reply.ok) << name << ": " << reply.body;
    return Json::parse(reply.body).get<std::string>();
  }
  static Json start_args(const std::string& id, const std::string& url, std::optional<std::uint32_t> fps) {
    Json args = {{"id", id}, {"url", url}};
    args["fps"] = fps ? Json(*fps) : Json(nullptr);
    return args;
  }
  static CameraState& state() { return app_->context().features.get<CameraState>(); }
  static fs::path addon() { return platform::ffmpeg_addon_dir(*dir_ / "data") / "ffmpeg"; }
  static std::vector<std::string> running() {
    auto ids = ok_value("ipcam_running").get<std::vector<std::string>>();
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static testing::LogTail log() { return testing::LogTail(logging::log_path()); }
  static void load_detector() { ok_value("load_model", Json{{"modelId", "det"}}); }

  // An add-on "ffmpeg" that notes its arguments, one run a line, and ends at once.
  static fs::path noting_ffmpeg() {
    const fs::path notes = *dir_ / "args.txt";
    write_text(addon(), "#!/bin/sh\necho \"$*\" >> '" + notes.string() + "'\n");
    fs::permissions(addon(), fs::perms::owner_all);
    return notes;
  }
  static std::size_t statuses_of(const std::vector<testing::Event>& events, const std::string& id,
                                 const std::string& state) {
    std::size_t n = 0;
    for (const auto& s : testing::statuses(events, id)) n += s.rfind(state, 0) == 0 ? 1 : 0;
    return n;
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline EventLog* events_ = nullptr;
  static inline app::Application* app_ = nullptr;
  static inline fs::path* clip_ = nullptr;
};

TEST_F(IpcamCommands, StartChecksComeInOrderAndLogNothing) {
  ok_value("unload_model");
  const auto tail = log();
  EXPECT_EQ(error_text("ipcam_start", start_args("a", "  ", std::nullopt)),
            "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.");
  for (const auto category : {engine::ModelCategory::Ocr, engine::ModelCategory::Segmentation}) {
    auto bare = std::make_shared<engine::OnnxEngine>();
    bare->card.category = category;
    const std::lock_guard lock(engine::app_state(app_->context()).engine.mutex);
    engine::app_state(app_->context()).engine.engine = std::move(bare);
  }
  EXPECT_EQ(error_text("ipcam_start", start_args("a", "  ", std::nullopt)),
            "CCTV 분석은 객체 탐지·이미지 분류 모델에서만 쓸 수 있습니다. YOLOX-s 나 ResNet50 을 로드하세요.");
  load_detector();
  {
    const std::string saved_path = std::getenv("PATH");
    const testing::TempDir empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    EXPECT_EQ(error_text("ipcam_start", start_args("a", "  ", std::nullopt)), "CCTV 확장팩(ffmpeg)이 설치되어 있지 않습니다");
    ::setenv("PATH", saved_path.c_str(), 1);
  }
  EXPECT_EQ(error_text("ipcam_start", start_args("a", " \t ", std::nullopt)), "카메라 주소를 입력하세요");
  for (const auto& line : tail.lines()) EXPECT_EQ(line.find("CCTV"), std::string::npos) << "refusals write nothing";
  EXPECT_TRUE(running().empty());
}

TEST_F(IpcamCommands, FrameRateIsLoggedAsAskedAndCappedForFfmpeg) {
  load_detector();
  const fs::path notes = noting_ffmpeg();
  struct Case {
    const char* name;
    std::optional<std::uint32_t> fps;
    std::string logged;
    std::string given;
  };
  const std::vector<Case> cases = {{"absent", std::nullopt, "8fps", "fps=8,"},
                                   {"zero", 0, "0fps", "fps=1,"},
                                   {"sixty", 60, "60fps", "fps=30,"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(notes);
    const auto tail = log();
    const std::size_t before = statuses_of(events_->events(), "gate", "reconnecting");
    EXPECT_TRUE(ok_value("ipcam_start", start_args("gate", "  rtsp://127.0.0.1:9/live ", c.fps)).is_null());
    ASSERT_TRUE(events_->wait_until([&](const auto& e) { return statuses_of(e, "gate", "reconnecting") > before; }));
    EXPECT_EQ(ok_value("ipcam_stop", Json{{"id", "gate"}}), true);
    EXPECT_EQ(tail.lines(), (std::vector<std::string>{
                                "[INFO] CCTV 시작: gate rtsp://127.0.0.1:9/live (" + c.logged + ", CPU)",
                                "[ERROR] CCTV gate 끊김: -", "[INFO] CCTV 정지: gate"}));
    std::ifstream in(notes);
    std::string args;
    std::getline(in, args);
    EXPECT_NE(args.find("-i rtsp://127.0.0.1:9/live -an"), std::string::npos) << "trimmed: " << args;
    EXPECT_NE(args.find("-vf " + c.given + "scale="), std::string::npos) << args;
  }
  EXPECT_EQ(testing::statuses(events_->events(), "gate").back(),
            "reconnecting: 연결이 끊겼습니다 — 3초 뒤 다시 연결합니다");
}

TEST_F(IpcamCommands, SecretsOfAnAddressReachNeitherTheCommandLineNorTheLogNorTheEvents) {
  load_detector();
  // An ffmpeg that notes its arguments and what it read, then names the address as ffmpeg does when
  // it cannot open one.
  const fs::path notes = *dir_ / "args.txt";
  const fs::path read = *dir_ / "stdin.txt";
  write_text(addon(), "#!/bin/sh\necho \"$*\" > '" + notes.string() + "'\ncat > '" + read.string() +
                     "'\nurl=$(sed -n \"s/^file '\\(.*\\)'$/\\1/p\" '" + read.string() +
                     "')\necho \"[concat @ 0x1] Impossible to open '$url'\" >&2\n"
                     "echo \"$url: Server returned 401 Unauthorized (authorization failed)\" >&2\n");
  fs::permissions(addon(), fs::perms::owner_all);
  struct Case {
    const char* name;
    std::string url;
    std::string logged;
    std::vector<std::string> secrets;
  };
  const std::vector<Case> cases = {
      {"user and password", "rtsp://admin:s3cret@127.0.0.1:9/live", "rtsp://***@127.0.0.1:9/live", {"s3cret"}},
      {"password holding a space and '@'", "rtsp://admin:my s3@cret@127.0.0.1:9/live", "rtsp://***@127.0.0.1:9/live",
       {"s3@cret", "my s3"}},
      {"user name alone", "rtsp://t0ken1234@127.0.0.1:9/live", "rtsp://***@127.0.0.1:9/live", {"t0ken1234"}},
      {"query password by another name", "http://127.0.0.1:9/v.cgi?user=me&loginpas=s3cret&ch=1",
       "http://127.0.0.1:9/v.cgi?user=me&loginpas=***&ch=1", {"s3cret"}},
      {"query value with a space", "http://127.0.0.1:9/v.cgi?api_key=my s3cret&ch=1",
       "http://127.0.0.1:9/v.cgi?api_key=***&ch=1", {"s3cret", "my s"}},
      {"token and secret", "http://127.0.0.1:9/v?access_token=t0k&client_secret=s3c&ch=1",
       "http://127.0.0.1:9/v?access_token=***&client_secret=***&ch=1", {"t0k", "s3c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(notes);
    const auto tail = log();
    const std::size_t events_before = events_->events().size();
    EXPECT_TRUE(ok_value("ipcam_start", start_args("gate", " " + c.url + " ", std::nullopt)).is_null());
    ASSERT_TRUE(events_->wait_until([&](const auto& e) {
      return std::any_of(e.begin() + static_cast<std::ptrdiff_t>(events_before), e.end(),
                         [](const testing::Event& ev) { return ev.payload["state"] == "reconnecting"; });
    }));
    EXPECT_EQ(ok_value("ipcam_stop", Json{{"id", "gate"}}), true);
    const auto lines = tail.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[INFO] CCTV 시작: gate " + c.logged + " (8fps, CPU)");
    EXPECT_EQ(lines[1], "[ERROR] CCTV gate 끊김: " + c.logged + ": Server returned 401 Unauthorized (authorization failed)");
    std::ifstream args_in(notes);
    const std::string args((std::istreambuf_iterator<char>(args_in)), std::istreambuf_iterator<char>());
    EXPECT_NE(args.find("-f concat -safe 0"), std::string::npos) << args;
    std::ifstream read_in(read);
    const std::string script((std::istreambuf_iterator<char>(read_in)), std::istreambuf_iterator<char>());
    EXPECT_NE(script.find("file '" + c.url + "'"), std::string::npos) << "ffmpeg still gets the whole address";
    const auto events = events_->events();
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(args.find(secret), std::string::npos) << args;
      for (const auto& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
      for (auto e = events.begin() + static_cast<std::ptrdiff_t>(events_before); e != events.end(); ++e) {
        if (e->name == "ipcam-status") {
          EXPECT_EQ(json::dump(e->payload).find(secret), std::string::npos) << e->payload;
        }
      }
    }
  }
  EXPECT_EQ(testing::statuses(events_->events(), "gate").back(),
            "reconnecting: 아이디·비밀번호가 틀렸습니다 — 3초 뒤 다시 연결합니다");
}

TEST_F(IpcamCommands, SecondStartOfOneIdLeavesOnePairOfThreads) {
  load_detector();
  noting_ffmpeg();
  const auto tail = log();
  ok_value("ipcam_start", start_args("dup", "rtsp://127.0.0.1:9/a", std::nullopt));
  ok_value("ipcam_start", start_args("dup", "rtsp://127.0.0.1:9/b", std::nullopt));
  EXPECT_TRUE(state().live_threads.wait_for(2, kThreadsEnd)) << state().live_threads.count() << " threads";
  EXPECT_EQ(running(), std::vector<std::string>{"dup"});
  std::vector<std::string> info;
  for (const auto& line : tail.lines()) {
    if (line.rfind("[INFO]", 0) == 0) info.push_back(line);
  }
  EXPECT_EQ(info, (std::vector<std::string>{"[INFO] CCTV 시작: dup rtsp://127.0.0.1:9/a (8fps, CPU)",
                                            "[INFO] CCTV 정지: dup",
                                            "[INFO] CCTV 시작: dup rtsp://127.0.0.1:9/b (8fps, CPU)"}));

  const auto stop_tail = log();
  EXPECT_EQ(ok_value("ipcam_stop", Json{{"id", "dup"}}), true);
  EXPECT_TRUE(state().live_threads.wait_for(0, kThreadsEnd));
  EXPECT_EQ(ok_value("ipcam_stop", Json{{"id", "dup"}}), false);
  std::vector<std::string> stop_info;
  for (const auto& line : stop_tail.lines()) {
    if (line.rfind("[INFO]", 0) == 0) stop_info.push_back(line);
  }
  EXPECT_EQ(stop_info, std::vector<std::string>{"[INFO] CCTV 정지: dup"}) << "stopping what is not running logs nothing";
}

TEST_F(IpcamCommands, ClipWithASavedLineSendsCountsAndStopAllEndsEveryCamera) {
  load_detector();
  ok_value("count_line_set", Json{{"id", "cam-door"}, {"line", Json{{"x1", 0.0}, {"y1", 0.5}, {"x2", 1.0}, {"y2", 0.5}}}});
  ok_value("ipcam_start", start_args("cam-door", clip_->string(), 10));
  ok_value("ipcam_start", start_args("cam-hall", clip_->string(), 10));
  ASSERT_TRUE(events_->wait_until([](const auto& e) {
    return testing::count_events(e, "ipcam-frame", "cam-door") >= 3 && testing::count_events(e, "ipcam-frame", "cam-hall") >= 3;
  }));
  EXPECT_EQ(running(), (std::vector<std::string>{"cam-door", "cam-hall"}));
  EXPECT_TRUE(ok_value("ipcam_stop_all").is_null());
  EXPECT_TRUE(running().empty());
  EXPECT_TRUE(state().live_threads.wait_for(0, kThreadsEnd));

  for (const auto& e : events_->events()) {
    if (e.name != "ipcam-frame") continue;
    SCOPED_TRACE(e.payload["id"].get<std::string>());
    EXPECT_EQ(e.payload["width"], 320);
    ASSERT_TRUE(e.payload["detections"].is_array());
    EXPECT_FALSE(e.payload["detections"].empty()) << "the synthetic detector finds a box in every frame";
    if (e.payload["id"] == "cam-door") {
      ASSERT_TRUE(e.payload["count"].is_object());
      EXPECT_EQ(json::dump(e.payload["count"]["line"]), R"({"x1":0.0,"y1":0.5,"x2":1.0,"y2":0.5,"flip":false})");
    } else {
      EXPECT_TRUE(e.payload["count"].is_null()) << "a camera without a line counts nothing";
    }
  }
  EXPECT_EQ(testing::statuses(events_->events(), "cam-door"), (std::vector<std::string>{"connecting", "live"}));
}

TEST_F(IpcamCommands, ProgramThatCannotStartStaysRegisteredUntilStopped) {
  load_detector();
  write_text(addon(), "not a program");
  ok_value("ipcam_start", start_args("broken", "rtsp://127.0.0.1:9/x", std::nullopt));
  ASSERT_TRUE(events_->wait_until([&](const auto& e) { return statuses_of(e, "broken", "error") == 1; }));
  EXPECT_TRUE(state().live_threads.wait_for(1, kThreadsEnd)) << "the capture thread ended, the counter waits";
  EXPECT_EQ(running(), std::vector<std::string>{"broken"});
  EXPECT_EQ(ok_value("ipcam_stop", Json{{"id", "broken"}}), true);
  EXPECT_EQ(statuses_of(events_->events(), "broken", "connecting"), 1u) << "no retry";
}

TEST_F(IpcamCommands, CommandsAnswerThroughTheHarness) {
  load_detector();
  const std::string token = shell::new_harness_token();
  shell::HarnessServer server(shell::AssetTable(), token);
  server.attach(*app_);
  const auto port = server.start(0);
  ASSERT_TRUE(port) << port.error();
  httplib::Client client(std::string("127.0.0.1"), *port);
  const httplib::Headers cookie = {{"Cookie", "velmora_token=" + token}};
  auto post = [&](const std::string& command, const Json& body) {
    const auto reply = client.Post("/ipc/" + command, cookie, json::dump(body), "application/json");
    EXPECT_TRUE(reply) << command;
    EXPECT_EQ(reply ? reply->status : 0, 200) << command << ": " << (reply ? reply->body : "");
    return reply ? reply->body : std::string();
  };

  EXPECT_EQ(post("ipcam_start", start_args("harness", clip_->string(), 5)), "null");
  EXPECT_EQ(post("ipcam_running", Json::object()), R"(["harness"])");
  ASSERT_TRUE(events_->wait_until([](const auto& e) { return testing::count_events(e, "ipcam-frame", "harness") >= 1; }));
  EXPECT_EQ(post("ipcam_stop", Json{{"id", "harness"}}), "true");
  EXPECT_EQ(post("ipcam_stop", Json{{"id", "harness"}}), "false");
  EXPECT_EQ(post("ipcam_stop_all", Json::object()), "null");
  EXPECT_EQ(post("ipcam_running", Json::object()), "[]");
}

}  // namespace
}  // namespace velmora::camera
