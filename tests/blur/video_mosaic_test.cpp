// blur_video_start with a stand-in ffmpeg (tests/fixtures/fake_ffmpeg) in the add-on folder and the
// synthetic face model: the arguments each run gets, the encoder choice, the final events and what
// is left on disk when a job fails or stops.
#include "blur/video_mosaic.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <utility>

#include "blur/detector_card.hpp"
#include "support/log_watch.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace velmora::blur {
namespace {

namespace fs = std::filesystem;
using json::Json;
using Args = std::vector<std::string>;

constexpr const char* kProbe =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'clip.mp4':\n  Duration: 00:00:01.00, start: 0.000000\n"
    "  Stream #0:0(und): Video: h264 (High), yuv420p, 63x64, 30 fps, 30 tbr\n";
constexpr std::size_t kFrameBytes = 64 * 64 * 3;

// The stand-in as the application's add-on, the synthetic face model and an input file.
void prepare(testing::TestApp& app) {
  const fs::path addon = app.dir() / "data" / "addons" / "cctv";
  fs::create_directories(addon);
  fs::copy_file(VELMORA_FAKE_FFMPEG, addon / "ffmpeg");
  fs::create_directories(app.dir() / "models");
  fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "face_yunet.onnx", app.dir() / "models" / "face_yunet.onnx");
  std::ofstream(app.dir() / "clip.mp4") << "the stand-in never reads it";
  (void)testing::test_program_log();
}

void write_conf(testing::TestApp& app, Json conf) {
  if (!conf.contains("probe")) conf["probe"] = kProbe;
  std::ofstream(app.dir() / "data" / "addons" / "cctv" / "fake_ffmpeg.json") << json::dump(conf);
}

class VideoMosaic : public ::testing::Test {
 protected:
  void SetUp() override { prepare(app_); }
  void configure(const Json& conf) { write_conf(app_, conf); }

  // Starts a job and gives its reply (the output path).
  std::string start(const Json& options = nullptr, const std::string& id = "v1") {
    Json args{{"id", id}, {"path", input_.string()}};
    if (!options.is_null()) args["options"] = options;
    return app_.value("blur_video_start", args).get<std::string>();
  }

  // The "blur-progress" payloads up to and including the final one.
  std::vector<Json> until_final() {
    for (std::size_t n = 1;; ++n) {
      if (!app_.sink().wait_for_count(n)) {
        ADD_FAILURE() << "no final event";
        return {};
      }
      const auto events = app_.sink().events();
      if (Json::parse(events.back().second)["state"] != "running") {
        std::vector<Json> out;
        for (const auto& [name, payload] : events) {
          EXPECT_EQ(name, "blur-progress");
          out.push_back(Json::parse(payload));
        }
        return out;
      }
    }
  }

  std::vector<Args> calls() const {
    std::vector<Args> out;
    std::ifstream in(addon_ / "calls.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line).get<Args>());
    return out;
  }

  std::vector<fs::path> outputs() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(app_.dir() / "home" / "Velmora" / "모자이크", ec)) out.push_back(e.path());
    return out;
  }

  static std::string final_json(const std::string& state, const Json& out, const Json& error) {
    return json::dump(Json{{"id", "v1"}, {"state", state}, {"done", 0}, {"total", 0}, {"out", out}, {"error", error}});
  }

  testing::TestApp app_;
  fs::path addon_ = app_.dir() / "data" / "addons" / "cctv";
  fs::path input_ = app_.dir() / "clip.mp4";
};

TEST_F(VideoMosaic, RunsTheProbeDecoderAndChosenEncoderAndReportsDone) {
  configure({{"encoders", {"mpeg4", "libopenh264"}}, {"frames", 4}, {"extra_bytes", 100}});
  const testing::LogTail log(logging::log_path());
  const std::string out = start(Json{{"faces", true}, {"keepAudio", true}});
  EXPECT_EQ(fs::path(out), app_.dir() / "home" / "Velmora" / "모자이크" / "clip_모자이크.mp4");
  const auto events = until_final();
  ASSERT_GE(events.size(), 2u);
  // The first frame reports at once; the total is the probe's 1 s at 30 fps. More reports follow
  // only on a machine slow enough to spend 300 ms on a frame.
  EXPECT_EQ(json::dump(events[0]),
            json::dump(Json{{"id", "v1"}, {"state", "running"}, {"done", 1}, {"total", 30}, {"out", nullptr}, {"error", nullptr}}));
  for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["state"], "running");
  EXPECT_EQ(json::dump(events.back()), final_json("done", out, nullptr));

  const std::string in = "file:" + input_.string();
  // The encoder writes the hidden file beside the output through the descriptor it inherits.
  std::vector<Args> got = calls();
  ASSERT_EQ(got.size(), 4u);
  const fs::path temp_path = fs::path(out).parent_path() / ".clip_모자이크.vlm-tmp.mp4";
  EXPECT_FALSE(fs::exists(temp_path));
  // The decoder is already running while the encoders are listed, so the fake may log those two
  // in either order.
  if (got.size() > 2 && got[1].size() > 1 && got[1][1] == "-encoders") std::swap(got[1], got[2]);
  EXPECT_EQ(got, (std::vector<Args>{
                         {"-hide_banner", "-i", in},
                         {"-hide_banner", "-loglevel", "error", "-i", in, "-vf", "scale=64:64", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"},
                         {"-hide_banner", "-encoders"},
                         {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                          "64x64", "-r", "30", "-i", "-", "-i", in, "-map", "0:v", "-map", "1:a?", "-c:a", "aac",
                          "-c:v", "libopenh264", "-b:v", "1000000", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                          "-f", "mp4", "file:/dev/fd/3"},
                     }));
  // While the video was made, only its hidden file was there: nothing under the name it takes.
  EXPECT_EQ(*files::read_all(addon_ / "folder_seen.txt"), temp_path.filename().string() + " 0\n");
  // Four whole frames reached the encoder; the unfinished fifth was dropped.
  EXPECT_EQ(*files::read_all(addon_ / "encoder_bytes.txt"), std::to_string(4 * kFrameBytes));
  EXPECT_EQ(*files::read_all(out), "fake video");
  EXPECT_EQ(outputs(), (std::vector<fs::path>{out}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] 영상 모자이크 저장: " + out}));
}

TEST_F(VideoMosaic, FacesAndPeopleSearchedOnEveryThirdFrameStayHiddenUntilASearchFindsThemGone) {
  // A checkerboard, which any mosaic turns grey, with a face (the blue square) in frame 0 only; the
  // detector stand-in reports one person on every picture it is given. Frames 0 and 3 are searched,
  // and frame 4, the last; the face found on frame 0 stays hidden through the search of frame 3 that
  // misses it (a face the model misses once is not bared), and is gone on frame 4.
  testing::write_yolox_card(app_.dir() / "models", "yolox_vehicles.onnx");
  configure({{"frames", 5}, {"checkerboard", true}, {"square_frames", 1}, {"keep_input", true}});
  start(Json{{"faces", true}, {"plates", false}, {"people", true}});
  ASSERT_EQ(json::dump(until_final().back()["state"]), "\"done\"");
  const std::string received = *files::read_all(addon_ / "received.rgb");
  ASSERT_EQ(received.size(), 5 * kFrameBytes);
  // Whether frame i came out different from the checkerboard inside x0..x1, y0..y1.
  auto changed = [&](int i, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::size_t at = i * kFrameBytes + (static_cast<std::size_t>(y) * 64 + x) * 3;
        const char board = (x + y) % 2 == 0 ? static_cast<char>(255) : 0;
        if (i > 0 && (received[at] != board || received[at + 2] != board)) return true;
        if (i == 0 && (x < 32 || y < 32) && received[at] != board) return true;
      }
    }
    return false;
  };
  const std::vector<bool> face = {changed(0, 26, 40, 32, 64), changed(1, 32, 40, 64, 64), changed(2, 32, 40, 64, 64),
                                  changed(3, 32, 40, 64, 64), changed(4, 32, 40, 64, 64)};
  EXPECT_EQ(face, (std::vector<bool>{true, true, true, true, false}));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(changed(i, 42, 10, 54, 22)) << "the person";
    EXPECT_FALSE(changed(i, 0, 0, 16, 16)) << "nothing to hide there";
  }
}

TEST_F(VideoMosaic, PeopleAreHiddenWithoutTheFaceModelWhenFacesAreOff) {
  fs::remove(app_.dir() / "models" / "face_yunet.onnx");
  testing::write_yolox_card(app_.dir() / "models", "yolox_vehicles.onnx");
  configure({{"frames", 3}, {"checkerboard", true}, {"keep_input", true}});
  start(Json{{"faces", false}, {"plates", false}, {"people", true}});
  ASSERT_EQ(json::dump(until_final().back()["state"]), "\"done\"");
  const std::string received = *files::read_all(addon_ / "received.rgb");
  ASSERT_EQ(received.size(), 3 * kFrameBytes);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The person the detector stand-in reports lies at 0.625..0.875, 0.125..0.375: its middle is grey.
    const std::size_t at = i * kFrameBytes + (std::size_t{16} * 64 + 48) * 3;
    EXPECT_EQ(received[at], received[at + 3]) << "left as a checkerboard";
  }
}

TEST_F(VideoMosaic, FailuresEndInOneErrorEventAndLeaveNoFile) {
  struct Case {
    const char* name;
    Json conf;
    std::string error;
    bool pipe = false;  // the named video is a pipe, which a real ffmpeg would wait on for ever
  };
  const Case cases[] = {
      {"the encoder exits with an error",
       {{"frames", 2}, {"encoder_exit", 3}, {"last_line", "first line\n  Conversion failed!  \n \n"}},
       "영상 만들기 실패: Conversion failed!"},
      {"the encoder exits with an error and says nothing", {{"frames", 2}, {"encoder_exit", 1}}, "영상 만들기 실패: "},
      {"the encoder dies mid-video", {{"frames", 200}, {"die_after_bytes", kFrameBytes}},
       "영상 쓰기 실패: Broken pipe — encoder broke down"},
      {"no frame decoded", {{"frames", 0}, {"extra_bytes", 5}},
       "영상을 풀지 못했어요 (지원하지 않는 형식일 수 있어요 — MP4 로 바꿔 다시 해 보세요)"},
      {"no video line", {{"probe", "clip.mp4: Invalid data found when processing input\n"}},
       "영상 줄을 찾지 못했어요 (동영상 파일이 맞는지 확인해 주세요)"},
      {"no size", {{"probe", "Stream #0:0: Video: h264, 25 fps\n"}}, "영상 크기를 읽지 못했어요"},
      {"a pipe in place of the video", {{"frames", 2}}, "일반 파일이 아닙니다: clip.mp4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestApp app;  // one per case, so each starts with an empty output folder
    prepare(app);
    write_conf(app, c.conf);
    if (c.pipe) {
      fs::remove(app.dir() / "clip.mp4");
      ASSERT_EQ(::mkfifo((app.dir() / "clip.mp4").c_str(), 0600), 0);
    }
    const testing::LogTail log(logging::log_path());
    const std::string out = app.value("blur_video_start", Json{{"id", "v1"}, {"path", (app.dir() / "clip.mp4").string()}}).get<std::string>();
    std::vector<Json> events;
    for (std::size_t n = 1; app.sink().wait_for_count(n); ++n) {
      const auto all = app.sink().events();
      if (Json::parse(all.back().second)["state"] != "running") {
        events.push_back(Json::parse(all.back().second));
        break;
      }
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::dump(events[0]), final_json("error", nullptr, c.error));
    EXPECT_FALSE(fs::exists(out)) << "the reserved name is given back";
    EXPECT_TRUE(fs::is_empty(fs::path(out).parent_path())) << "no temporary file is left";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[ERROR] 영상 모자이크 실패: " + c.error}));
  }
}

TEST_F(VideoMosaic, StopEndsInOneStoppedEventWithoutAFileOrLogLine) {
  configure({{"frames", 1'000'000'000}});
  const testing::LogTail log(logging::log_path());
  const std::string out = start(Json{{"faces", false}});
  ASSERT_TRUE(app_.sink().wait_for_count(1)) << "the first frame reports at once";
  EXPECT_TRUE(app_.value("blur_video_stop", Json{{"id", "v1"}}).get<bool>());
  const auto events = until_final();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(json::dump(events.back()), final_json("stopped", nullptr, nullptr));
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["state"], "running");
  EXPECT_TRUE(outputs().empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(app_.value("blur_video_stop", Json{{"id", "other"}}).get<bool>());
}

TEST_F(VideoMosaic, MegabytesOfEncoderErrorsDoNotHangTheJob) {
  configure({{"frames", 3}, {"stderr_bytes", 8'000'000}, {"encoders", {"libx264"}}});
  const std::string out = start();
  const auto events = until_final();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(json::dump(events.back()), final_json("done", out, nullptr));
  // The decoder may log its call after the encoder's on a busy machine.
  const std::vector<Args> got = calls();
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const Args& a) { return a.size() > 15 && a[15] == "libx264"; }));
}

// The hidden file swapped for a link while the encoder runs: the video still goes into the file
// the command made, nothing is written where the link points, and the job ends in an error.
TEST_F(VideoMosaic, TheHiddenFileSwappedForALinkIsNeitherWrittenThroughNorRenamed) {
  const fs::path outside = app_.dir() / "outside.txt";
  std::ofstream(outside) << "private";
  configure({{"frames", 2}, {"swap_output_for_link_to", outside.string()}});
  const std::string out = start();
  const auto events = until_final();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(json::dump(events.back()), final_json("error", nullptr, "영상 쓰기 실패: 임시 파일이 바뀌었어요"));
  EXPECT_EQ(*files::read_all(outside), "private");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(fs::is_symlink(fs::path(out).parent_path() / ".clip_모자이크.vlm-tmp.mp4")) << "the link is not ours to remove";
}

TEST_F(VideoMosaic, StartRefusalsAreTheReply) {
  // The models come first; once loaded they stay for the life of the application.
  fs::remove(app_.dir() / "models" / "face_yunet.onnx");
  const std::string no_model = app_.error("blur_video_start", Json{{"id", "v1"}, {"path", input_.string()}});
  EXPECT_TRUE(no_model.starts_with("모델 로드 실패: 모델 파일이 없습니다: ")) << no_model;
  fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "face_yunet.onnx", app_.dir() / "models" / "face_yunet.onnx");
  fs::remove(addon_ / "ffmpeg");
  const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (app_.dir() / "nowhere").c_str(), 1);
  const std::string no_ffmpeg = app_.error("blur_video_start", Json{{"id", "v1"}, {"path", input_.string()}});
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(no_ffmpeg, "영상 처리 도구(ffmpeg)가 없어요 — 다시 설치해 주세요");
  EXPECT_TRUE(app_.sink().events().empty());
  EXPECT_TRUE(outputs().empty());
}

}  // namespace
}  // namespace velmora::blur
