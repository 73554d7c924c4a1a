// The camera threads with the real ffmpeg and real sources on 127.0.0.1 (a clip, HTTP MJPEG served
// by ffmpeg, the GStreamer RTSP server script), and the counting thread fed through its FrameSlot.
// The model is a scripted runner: the seam every feature runs its model through.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera/ipcam/ipcam_capture.hpp"
#include "camera/ipcam/people_counter.hpp"
#include "counter/counting.hpp"
#include "engine/model_card.hpp"
#include "engine/model_category.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "image/image.hpp"
#include "support/fake_model.hpp"
#include "support/ipcam_sources.hpp"
#include "support/log_tail.hpp"
#include "support/log_watch.hpp"
#include "support/page_contract.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/threads.hpp"

namespace velmora::camera {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Event;
using testing::EventLog;

records::DetectionBox person(float cx, float foot_y) {
  return {cx - 0.05f, foot_y - 0.2f, cx + 0.05f, foot_y, 0, "person", 0.9f};
}

// A model that answers from a script, one reading per frame (the last one again when the script
// runs out), and keeps every frame it was given.
class ScriptedModel final : public engine::ModelRunner {
 public:
  // The script needs at least one entry, since run() takes `size() - 1` as its last index.
  explicit ScriptedModel(std::vector<engine::EngineResult<engine::ModelOutput>> script) : script_(std::move(script)) {
    card_.model_id = "scripted";
    card_.category = engine::ModelCategory::ObjectDetection;
  }
  const engine::ModelMetadata& card() const override { return card_; }
  using engine::ModelRunner::run;
  // Called on the counting thread while the test thread may be in saw(), so both take the mutex.
  // The interface makes it const, which is why the state it changes is mutable.
  engine::EngineResult<engine::ModelOutput> run(const image::ImageView& picture) const override {
    std::lock_guard lock(mutex_);
    seen_.insert(testing::picture_key(picture));
    // `next_` keeps growing past the end and min() holds the index at the last entry: three
    // entries are read as 0, 1, 2, 2, 2.
    const std::size_t i = std::min(next_++, script_.size() - 1);
    return script_[i];
  }
  // Whether the model was shown the picture of these JPEG bytes.
  bool saw(const std::string& jpeg) const {
    // The key is worked out before the lock is taken, so run() is held up only for the set lookup.
    const std::string key = testing::picture_key_of_bytes(jpeg);
    std::lock_guard lock(mutex_);
    return seen_.contains(key);
  }

 private:
  engine::ModelMetadata card_;
  std::vector<engine::EngineResult<engine::ModelOutput>> script_;
  mutable std::mutex mutex_;
  mutable std::size_t next_ = 0;
  mutable std::set<std::string> seen_;
};

// An empty list is still a successful run that found nobody, unlike the inference error a script
// can hold instead.
engine::EngineResult<engine::ModelOutput> boxes(std::vector<records::DetectionBox> found) {
  return engine::ModelOutput(engine::DetectionOutput{std::move(found)});
}

// A camera's threads, stopped and joined at the end as the stop command does it.
class Camera {
 public:
  // Both workers get the same events, id and handles, which is how frames and the stop flag pass
  // between them. Tests that start only the counter pass "unused" for the address and the program.
  // Without a counting context the frames carry a null count.
  Camera(EventLog& events, std::string id, std::string url, fs::path ffmpeg, std::shared_ptr<const engine::ModelRunner> model,
         std::optional<counter::CountingContext> counting = std::nullopt,
         std::function<counter::LocalTime()> clock = counter::local_time_now)
      : handles_(std::make_shared<CameraHandles>()),
        capture_{events, id, std::move(url), 10, std::move(ffmpeg), fine_, handles_},
        counter_{events, id, std::move(counting), std::move(model), handles_, std::move(clock)} {}
  // Also covers a test that returns early from a failed ASSERT: destroying a std::thread that is
  // still joinable would end the whole program.
  ~Camera() { stop(); }

  // The thread works on this object's own members through `this`, so the Camera has to stay in
  // place until join().
  void start_capture() { capture_thread_ = threads::start_thread("test capture", [this] { ipcam_capture_worker(capture_); }); }
  void start_counter() { counter_thread_ = threads::start_thread("test counter", [this] { people_counter_worker(counter_); }); }
  // The flag goes up first, so a worker released by the end of its child or by the wake-up finds
  // it already set. Joining comes last, as nothing before it waits for the threads. The destructor
  // runs this again after an explicit stop(), when join() finds nothing left to join.
  void stop() {
    handles_->stop.store(true);
    terminate_child(handles_->child);
    handles_->frames.wake_all();
    join();
  }
  // A thread that was never started, or was joined before, is skipped, so a test may start either
  // worker alone. Called without stop(), it returns only once the workers end by themselves.
  void join() {
    if (capture_thread_.joinable()) capture_thread_.join();
    if (counter_thread_.joinable()) counter_thread_.join();
  }
  CameraHandles& handles() { return *handles_; }

 private:
  // Declared before `capture_`, like `handles_`, because members are initialised in declaration
  // order and the constructor passes both into it.
  std::atomic<bool> fine_{false};
  std::shared_ptr<CameraHandles> handles_;
  CaptureInputs capture_;
  CounterInputs counter_;
  std::thread capture_thread_;
  std::thread counter_thread_;
};

// One log for the whole program, set before any test starts an application (which would set it
// to a file in a folder its suite removes).
class ProgramLog : public ::testing::Environment {
 public:
  void SetUp() override { testing::test_program_log(); }
};
// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the object and deletes it; the variable exists only so that the call is made.
[[maybe_unused]] const auto* const kProgramLog = ::testing::AddGlobalTestEnvironment(new ProgramLog);

class IpcamLive : public ::testing::Test {
 protected:
  // Taken just before the step under test, so that lines() can be compared with what that step
  // alone should log.
  static testing::LogTail log_tail() { return testing::LogTail(logging::log_path()); }

  testing::TempDir dir_;
  // Fixture members outlive the test body, so a Camera local to the test has joined its threads
  // before the log they send to goes away.
  EventLog events_;
};

// `first` must match a whole state, while `then` matches a beginning, because reconnecting states
// carry a message after the word. Only the first match of `first` counts: connecting,
// "reconnecting: x", live gives false for live then reconnecting, as nothing follows the live.
bool has_state_after(const std::vector<std::string>& states, const std::string& first, const std::string& then) {
  const auto at = std::find(states.begin(), states.end(), first);
  return at != states.end() && std::find_if(at + 1, states.end(), [&](const std::string& s) {
                                 return s.rfind(then, 0) == 0;
                               }) != states.end();
}

TEST_F(IpcamLive, LocalClipGoesLiveAndEveryFrameCarriesTheModelsBoxesAndItsJpeg) {
  const fs::path clip = dir_ / "clip.mp4";
  ASSERT_TRUE(testing::make_clip(clip, 1));
  // One entry repeats for the whole run, so each frame can be checked against the same box.
  auto model = std::make_shared<ScriptedModel>(std::vector{boxes({person(0.5f, 0.8f)})});
  Camera camera(events_, "clip", clip.string(), testing::ffmpeg_program(), model);
  camera.start_capture();
  camera.start_counter();
  // A one-second clip loops: frames keep coming past its end without any reconnection.
  ASSERT_TRUE(events_.wait_until([](const auto& e) { return testing::count_events(e, "ipcam-frame", "clip") >= 15; }));
  // Stopped before the events are read, so the list checked below is final.
  camera.stop();

  const auto events = events_.events();
  // Exactly two states: a reconnection at the end of the clip would have added more.
  EXPECT_EQ(testing::statuses(events, "clip"), (std::vector<std::string>{"connecting", "live"}));
  for (const Event& e : events) {
    if (e.name != "ipcam-frame") continue;
    EXPECT_EQ(testing::keys_of(e.payload), testing::contract_event_keys(kIpcamFrameEvent));
    const auto jpeg = base64::decode(e.payload["image"].get<std::string>());
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(model->saw(*jpeg)) << "the page gets the very bytes the model read";
    // FF D8 opens a JPEG and FF D9 closes it, so the pair shows that the image was not cut short.
    EXPECT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg->substr(jpeg->size() - 2), "\xFF\xD9");
    EXPECT_EQ(e.payload["width"], 320);
    EXPECT_EQ(e.payload["height"], 240);
    // Compared as JSON text produced by the same conversion, so the floats are rounded and written
    // alike on both sides.
    EXPECT_EQ(json::dump(e.payload["detections"]), json::dump(records::to_json(std::optional(std::vector{person(0.5f, 0.8f)}))));
    // A detection model gives no predictions, and this camera was made without a counting context,
    // so both fields are null.
    EXPECT_TRUE(e.payload["predictions"].is_null());
    EXPECT_TRUE(e.payload["count"].is_null());
    EXPECT_GT(e.payload["fps"].get<double>(), 0.0);
  }
}

TEST_F(IpcamLive, RtspFailuresReconnectWithTheirReasonAndNoPassword) {
  // The password contains an @ itself, so in the addresses below the host starts after the last @,
  // not the first.
  auto server = testing::serve_rtsp("/live", "admin", "p@ss");
  ASSERT_TRUE(server.process && server.port > 0) << "the RTSP server script did not start";
  const std::string host = "127.0.0.1:" + std::to_string(server.port);
  // A port with no listener, so the connection is refused at once.
  const std::string closed = "127.0.0.1:" + std::to_string(testing::free_port());
  struct Case {
    const char* name;
    std::string url;
    std::string status;  // the state that ends the wait, with its message
    std::string log;     // the ERROR line, "" for none
  };
  const std::vector<Case> cases = {
      {"right password", "rtsp://admin:p@ss@" + host + "/live", "live", ""},
      {"wrong password", "rtsp://admin:wrong@" + host + "/live",
       "reconnecting: 아이디·비밀번호가 틀렸습니다 — 3초 뒤 다시 연결합니다",
       "[ERROR] CCTV cam 끊김: rtsp://***@" + host + "/live: Server returned 401 Unauthorized (authorization failed)"},
      {"wrong path", "rtsp://admin:p@ss@" + host + "/nope",
       "reconnecting: 주소(경로)가 틀렸습니다. 카메라 제조사의 RTSP 주소를 확인하세요 — 3초 뒤 다시 연결합니다",
       "[ERROR] CCTV cam 끊김: rtsp://***@" + host + "/nope: Server returned 404 Not Found"},
      {"closed port", "rtsp://" + closed + "/live",
       "reconnecting: 카메라에 연결할 수 없습니다. IP·포트·네트워크를 확인하세요 — 3초 뒤 다시 연결합니다",
       "[ERROR] CCTV cam 끊김: rtsp://" + closed + "/live: Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A log for each case, since they all use the id "cam" and the states are compared as a whole
    // list. Declared before the camera so that it outlives the threads.
    EventLog events;
    const auto log = log_tail();
    // Needed only to build the Camera: the counting thread is not started here, so the model is
    // never run.
    auto model = std::make_shared<ScriptedModel>(std::vector{boxes({})});
    Camera camera(events, "cam", c.url, testing::ffmpeg_program(), model);
    camera.start_capture();
    // The second state is the outcome of the first attempt. Stopping here, within the three
    // seconds the message announces, keeps a further "connecting" out of the list compared below.
    ASSERT_TRUE(events.wait_until([](const auto& e) { return testing::statuses(e, "cam").size() >= 2; }));
    if (c.status == "live") {
      // What any local user can read of the running ffmpeg.
      std::string cmdline;
      {
        // Held until the command line has been read, so the child is not replaced between the
        // check and the use of its pid.
        std::lock_guard lock(camera.handles().child.lock);
        ASSERT_TRUE(camera.handles().child.child);
        std::ifstream in("/proc/" + std::to_string(camera.handles().child.child->pid()) + "/cmdline");
        cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      // ffmpeg reads `pipe:0` from its standard input. Finding it here, with neither the user nor
      // the password, shows that the address does not travel in the arguments. The arguments in
      // /proc are separated by NUL bytes, which std::string::find passes over.
      EXPECT_NE(cmdline.find("pipe:0"), std::string::npos) << cmdline;
      EXPECT_EQ(cmdline.find("p@ss"), std::string::npos) << cmdline;
      EXPECT_EQ(cmdline.find("admin"), std::string::npos) << cmdline;
    }
    camera.stop();
    EXPECT_EQ(testing::statuses(events.events(), "cam"), (std::vector<std::string>{"connecting", c.status}));
    const auto lines = log.lines();
    // The exact comparison also proves that the mistyped password is masked, which the search for
    // "p@ss" below would not notice.
    EXPECT_EQ(lines, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    for (const auto& line : lines) EXPECT_EQ(line.find("p@ss"), std::string::npos) << line;
  }
}

TEST_F(IpcamLive, HttpSourceThatEndsAndComesBackIsLiveAgain) {
  const int port = testing::free_port();
  auto first = testing::serve_mjpeg(port, 2);
  ASSERT_TRUE(first);
  auto model = std::make_shared<ScriptedModel>(std::vector{boxes({})});
  Camera camera(events_, "web", "http://127.0.0.1:" + std::to_string(port) + "/cam", testing::ffmpeg_program(), model);
  camera.start_capture();
  // Should ffmpeg's server not listen yet, the first attempt is refused and the next one is live.
  ASSERT_TRUE(events_.wait_until([](const auto& e) {
    return has_state_after(testing::statuses(e, "web"), "live", "reconnecting");
  }));
  // Started on the same port only after the loss was reported, as the camera keeps the address it
  // was given.
  auto second = testing::serve_mjpeg(port, 30);
  ASSERT_TRUE(second);
  ASSERT_TRUE(events_.wait_until([](const auto& e) {
    const auto states = testing::statuses(e, "web");
    const auto live = std::find(states.begin(), states.end(), "live");
    // Looks only behind the first "live". For connecting, live, reconnecting, connecting, live the
    // rest is reconnecting, connecting, live, which passes; refused attempts in between do no
    // harm.
    return live != states.end() && has_state_after(std::vector(live + 1, states.end()), "connecting", "live");
  }));
  camera.stop();
  EXPECT_EQ(testing::statuses(events_.events(), "web").back(), "live") << "a stopped camera sends no state";
  // No counting thread runs here to empty the slot, so a take that does not wait must find a
  // frame.
  EXPECT_NE(camera.handles().frames.take(std::chrono::milliseconds(0)), std::nullopt) << "frames reached the slot";
}

TEST_F(IpcamLive, ProgramThatCannotStartIsOneErrorWithoutRetry) {
  const fs::path not_a_program = dir_ / "ffmpeg";
  // A newly written file has no execute permission, so starting it fails with "Permission denied".
  std::ofstream(not_a_program) << "not executable";
  const auto log = log_tail();
  auto model = std::make_shared<ScriptedModel>(std::vector{boxes({})});
  Camera camera(events_, "cam", "rtsp://127.0.0.1:9/x", not_a_program, model);
  camera.start_capture();
  // stop() is left out on purpose: a worker that retried would keep this join waiting.
  camera.join();  // ends by itself: no retry
  const auto states = testing::statuses(events_.events(), "cam");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], "connecting");
  EXPECT_EQ(states[1], "error: ffmpeg 실행 실패: Permission denied");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[ERROR] CCTV cam ffmpeg 실행 실패: Permission denied"}));
}

// The counting thread fed through its FrameSlot one frame at a time, with a clock of our own.
class CountingThread : public IpcamLive {
 protected:
  // The test thread sets the time while the counting thread reads it, hence the mutex. Time is
  // seconds since midnight, so 9 * 3600 is 09:00.
  struct Clock {
    std::mutex mutex;
    counter::LocalTime now{"2026-03-01", 9 * 3600};
  };

  void SetUp() override {
    auto picture = image::Image::filled(64, 48, image::PixelFormat::Rgb8, {10, 20, 30, 0});
    ASSERT_TRUE(picture);
    auto encoded = image::encode_jpeg(picture->view(), 80);
    ASSERT_TRUE(encoded);
    jpeg_.assign(encoded->begin(), encoded->end());
  }

  // Puts the frame in and waits for its event.
  Json send_frame(Camera& camera, const std::string& id = "door", std::optional<std::string> jpeg = std::nullopt) {
    const std::size_t before = testing::count_events(events_.events(), "ipcam-frame", id);
    camera.handles().frames.put(jpeg ? *jpeg : jpeg_);
    EXPECT_TRUE(events_.wait_until([&](const auto& e) { return testing::count_events(e, "ipcam-frame", id) > before; }));
    return events_.events().back().payload;
  }
  // Call it before send_frame(): the frame is then counted at the new time.
  void set_time(const std::string& date, std::uint32_t seconds) {
    std::lock_guard lock(clock_.mutex);
    clock_.now = {date, seconds};
  }
  std::function<counter::LocalTime()> clock() {
    return [this] {
      std::lock_guard lock(clock_.mutex);
      return clock_.now;
    };
  }

  Clock clock_;
  std::string jpeg_;
  counter::CountRegistry registry_;
};

TEST_F(CountingThread, CountsCrossingsIntoTheHourAndWritesOnlyOnCountingFrames) {
  // A level line across the full width at half height. Unflipped, going down counts as out and
  // going up as in.
  const counter::Line line{0.0f, 0.5f, 1.0f, 0.5f, false};
  auto live = counter::attach_live_count(registry_, "door", line);
  const fs::path counts = dir_ / "counts";
  // Down across the line (out), then a classification frame, then a failed run, then back up (in).
  auto model = std::make_shared<ScriptedModel>(std::vector<engine::EngineResult<engine::ModelOutput>>{
      boxes({person(0.5f, 0.45f)}), boxes({person(0.5f, 0.55f)}), boxes({person(0.5f, 0.57f)}),
      engine::ModelOutput(engine::ClassificationOutput{{{3, "cat", 0.8f}}}),
      engine::inference_error("tensor shape"), boxes({person(0.5f, 0.45f)})});
  Camera camera(events_, "door", "unused", "unused", model, counter::CountingContext{counts, "door", live}, clock());
  camera.start_counter();
  const fs::path day_file = counter::day_file_path(counts, "door", "2026-03-01");

  Json first = send_frame(camera);
  EXPECT_EQ(json::dump(first["count"]),
            R"({"date":"2026-03-01","inn":0,"out":0,"visible":1,"hourlyIn":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],)"
            R"("line":{"x1":0.0,"y1":0.5,"x2":1.0,"y2":0.5,"flip":false}})");
  EXPECT_FALSE(fs::exists(day_file)) << "a frame that counts nobody writes nothing";

  // 09:30 is 34,200 seconds, which still falls in hour 9. The foot moves from 0.45 to 0.55, across
  // the line at 0.5.
  set_time("2026-03-01", 9 * 3600 + 1800);
  Json crossed = send_frame(camera);
  EXPECT_EQ(crossed["count"]["out"], 1);
  EXPECT_EQ(crossed["count"]["inn"], 0);
  ASSERT_TRUE(fs::exists(day_file));
  const auto day = counter::load_day_counts(counts, "door", "2026-03-01");
  EXPECT_EQ(day.out[9], 1u);

  // Removed so that a write by the next frame would show. That frame moves from 0.55 to 0.57,
  // staying on the same side.
  fs::remove(day_file);
  Json still = send_frame(camera);
  EXPECT_EQ(still["count"]["out"], 1) << "the count is kept in memory";
  EXPECT_FALSE(fs::exists(day_file)) << "only counting frames write the day";

  // A classification has no boxes, so detections are null and nobody is visible, yet the frame
  // still carries a count.
  Json classified = send_frame(camera);
  EXPECT_TRUE(classified["detections"].is_null());
  EXPECT_EQ(classified["predictions"].size(), 1u);
  EXPECT_EQ(classified["count"]["visible"], 0);

  const auto log = log_tail();
  Json failed = send_frame(camera);
  EXPECT_TRUE(failed["detections"].is_null());
  EXPECT_TRUE(failed["predictions"].is_null());
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines().at(0).rfind("[ERROR] CCTV door 추론 실패: ", 0), 0u) << log.lines().at(0);

  // Unseen for three frames, the person is still followed and counts crossing back.
  set_time("2026-03-01", 14 * 3600);
  Json back = send_frame(camera);
  EXPECT_EQ(back["count"]["inn"], 1);
  EXPECT_EQ(back["count"]["hourlyIn"][14], 1);
  // The file was deleted after the crossing at 09:30, so finding that one again shows the write
  // comes from the counts in memory and not from the latest crossing alone.
  EXPECT_EQ(counter::load_day_counts(counts, "door", "2026-03-01").out[9], 1u) << "the whole day is written again";
}

TEST_F(CountingThread, FirstFrameAfterMidnightStartsTheNewDate) {
  auto live = counter::attach_live_count(registry_, "door", counter::Line{0.0f, 0.5f, 1.0f, 0.5f, false});
  const fs::path counts = dir_ / "counts";
  auto model = std::make_shared<ScriptedModel>(std::vector{boxes({person(0.5f, 0.45f)}), boxes({person(0.5f, 0.55f)}),
                                                           boxes({person(0.5f, 0.45f)})});
  Camera camera(events_, "door", "unused", "unused", model, counter::CountingContext{counts, "door", live}, clock());
  camera.start_counter();
  // 86,399 is the last second of the day, and 86,399 / 3600 gives hour 23.
  set_time("2026-03-01", 86'399);
  send_frame(camera);
  EXPECT_EQ(send_frame(camera)["count"]["out"], 1);
  // The person was below the line before midnight and is above it now: the track survives the
  // change of date while the counts start again from zero. The crossing goes to hour 0 of the new
  // day.
  set_time("2026-03-02", 5);
  const Json next = send_frame(camera);
  EXPECT_EQ(next["count"]["date"], "2026-03-02");
  EXPECT_EQ(next["count"]["inn"], 1);
  EXPECT_EQ(next["count"]["out"], 0);
  EXPECT_EQ(counter::load_day_counts(counts, "door", "2026-03-01").out[23], 1u) << "23:59:59 counts in hour 23";
  EXPECT_EQ(counter::load_day_counts(counts, "door", "2026-03-02").inn[0], 1u);
}

// White 160×120 frames with a red 24×24 block whose centre is at `cy`.
std::string red_block_frame(std::uint32_t cy) {
  auto picture = image::Image::filled(160, 120, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  EXPECT_TRUE(picture);
  for (std::uint32_t y = cy - 12; y < cy + 12; ++y) {
    std::uint8_t* row = picture->row(y);
    for (std::uint32_t x = 68; x < 92; ++x) {
      row[x * 3] = 220;
      row[x * 3 + 1] = 20;
      row[x * 3 + 2] = 20;
    }
  }
  auto jpeg = image::encode_jpeg(picture->view(), 85);
  EXPECT_TRUE(jpeg);
  // An ASSERT cannot be used in a function that returns a value, so a failed encoding is recorded
  // by the EXPECT and gives an empty string.
  return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

TEST_F(CountingThread, RealDetectorFollowsABlockDownAcrossTheLine) {
  // The YOLOX stand-in puts one 16×16 "person" box (a third of the frame's height) on the red
  // pixels, so the foot point is 20 pixels below the block's centre: it crosses y = 0.5 (60 px)
  // between the centres 40 and 50.
  const fs::path models = dir_ / "models";
  fs::create_directories(models);
  fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "yolox_red_person.onnx", models / "yolox_red_person.onnx");
  // Letterboxing 160×120 into 64×64 scales by 0.4, giving 64×48. A 16-pixel box is therefore 40
  // pixels tall in the frame, and half of that is the 20 between centre and foot.
  auto card = engine::parse_model_card(
      "model_id: red\ncategory: object_detection\nfile: yolox_red_person.onnx\n"
      "input:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n"
      "output:\n  type: boxes\n  confidence_threshold: 0.25\npostprocess:\n  type: yolox\n");
  ASSERT_TRUE(card) << card.error();
  auto loaded = engine::load_engine(*card, true, engine::ModelsDir::fixed(models));
  ASSERT_TRUE(loaded) << loaded.error().display();
  const auto engine = std::make_shared<const engine::OnnxEngine>(std::move(*loaded));
  const std::atomic<bool> fine{false};

  for (const bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flip" : "no flip");
    // A separate id for each direction keeps the events, live counts and day files of the two runs
    // apart.
    const std::string id = flip ? "door-flip" : "door";
    auto live = counter::attach_live_count(registry_, id, counter::Line{0.0f, 0.5f, 1.0f, 0.5f, flip});
    Camera camera(events_, id, "unused", "unused", std::make_shared<engine::EngineModelRunner>(engine, fine),
                  counter::CountingContext{dir_ / "counts", id, live}, clock());
    camera.start_counter();
    Json last;
    // Eight frames with the foot going from 40 to 110 pixels in steps of 10, so the block passes
    // the line once.
    for (std::uint32_t cy = 20; cy <= 90; cy += 10) {
      last = send_frame(camera, id, red_block_frame(cy));
      ASSERT_EQ(last["detections"].size(), 1u) << last["detections"];
      EXPECT_EQ(last["detections"][0]["label"], "person");
      const float foot = last["detections"][0]["y2"].get<float>() * 120.0f;
      // One model pixel is 2.5 frame pixels at this scale, so the tolerance of 3 allows little
      // more than one of them.
      EXPECT_NEAR(foot, static_cast<float>(cy) + 20.0f, 3.0f);
    }
    // The same downward walk counts as out on the plain line and as in on the flipped one, with
    // the other side staying at zero.
    EXPECT_EQ(last["count"]["out"], flip ? 0 : 1);
    EXPECT_EQ(last["count"]["inn"], flip ? 1 : 0);
    EXPECT_EQ(last["count"]["visible"], 1);
  }
}

}  // namespace
}  // namespace velmora::camera
