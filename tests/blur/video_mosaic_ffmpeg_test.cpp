// blur_video_start with the real ffmpeg on clips it generates here (a test pattern with and without
// sound, a blue square the synthetic face model takes for a face) and the synthetic face model.
#include "blur/video_mosaic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/ffmpeg_clips.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora::blur {
namespace {

namespace fs = std::filesystem;
using json::Json;

using testing::first_frame;
using testing::make_clip;
using testing::probe_text;

// Runs whole video jobs through the application's commands, with a real ffmpeg making the clips
// and decoding the results. SetUp puts the face model where the application loads it; run() starts
// a job and follows the event sink until that job ends. The tests then judge the job by three
// things that must agree: the path in the reply, the final event, and what lies in the output
// folder.
class RealFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, and gtest then leaves out the test body, so a machine
    // without ffmpeg reports a skip and not a failure.
    if (!fs::exists(testing::kSystemFfmpeg)) GTEST_SKIP() << "scripts/setup installs ffmpeg";
    // copy_file does not create parent folders, so this has to come first.
    fs::create_directories(app_.dir() / "models");
    fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "face_yunet.onnx",
                  app_.dir() / "models" / "face_yunet.onnx");
  }

  // Starts a job and waits for its final event; the reply and that event.
  std::pair<std::string, Json> run(const fs::path& input, const Json& options, const std::string& id) {
    // Counted before the start, so that no event of this job is taken for an old one. With 5
    // events from earlier jobs, the first wait below is for the 6th.
    const std::size_t before = app_.sink().events().size();
    const std::string out =
        app_.value("blur_video_start", Json{{"id", id}, {"path", input.string()}, {"options", options}}).get<std::string>();
    // Each pass looks at the newest event, not at the nth. If several arrive together, the next
    // waits return at once and the same event is read again, until a final one is last or the wait
    // gives up.
    for (std::size_t n = before + 1; app_.sink().wait_for_count(n); ++n) {
      const Json last = Json::parse(app_.sink().events().back().second);
      if (last["id"] == id && last["state"] != "running") return {out, last};
    }
    ADD_FAILURE() << "no final event";
    return {out, Json()};
  }

  fs::path out_dir() const { return app_.dir() / "home" / "Velmora" / "모자이크"; }

  testing::TestApp app_;
};

TEST_F(RealFfmpeg, SoundIsKeptOnlyWhenAskedAndASilentInputStillSucceeds) {
  const fs::path loud = app_.dir() / "loud.mp4", silent = app_.dir() / "silent.mp4";
  make_clip(loud, "testsrc=size=160x120:rate=10", true, 1);
  make_clip(silent, "testsrc=size=160x120:rate=10", false, 1);
  // Guards the table below: if the clip had no sound, the "sound kept" case would fail for a
  // reason outside the job.
  ASSERT_NE(probe_text(loud).find("Audio:"), std::string::npos);
  struct Case {
    const char* name;
    fs::path input;
    bool keep_audio;
    bool audio_out;
  };
  const Case cases[] = {
      {"sound kept", loud, true, true},
      {"sound dropped", loud, false, false},
      {"nothing to keep", silent, true, false},
  };
  // Gives the ids job0, job1 and job2, which must differ because run() picks out its events by id.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [out, final_event] = run(c.input, Json{{"faces", true}, {"keepAudio", c.keep_audio}}, "job" + std::to_string(n++));
    EXPECT_EQ(final_event["state"], "done") << final_event["error"];
    EXPECT_EQ(final_event["out"], out);
    const std::string facts = probe_text(out);
    EXPECT_NE(facts.find("Video: h264"), std::string::npos) << facts;
    EXPECT_NE(facts.find("160x120"), std::string::npos) << facts;
    // Compares two booleans, so sound that should have been dropped fails just as sound that got
    // lost does.
    EXPECT_EQ(facts.find("Audio:") != std::string::npos, c.audio_out) << facts;
  }
  // Each job took the next free name.
  EXPECT_TRUE(fs::exists(out_dir() / "loud_모자이크.mp4"));
  // The second job on loud.mp4 found the plain name taken and got a 2; silent.mp4 has a stem of
  // its own and so starts without a number.
  EXPECT_TRUE(fs::exists(out_dir() / "loud_모자이크2.mp4"));
  EXPECT_TRUE(fs::exists(out_dir() / "silent_모자이크.mp4"));
}

TEST_F(RealFfmpeg, FacesArePixelatedAndTheRestIsLeftAlone) {
  const fs::path clip = app_.dir() / "face.mp4";
  make_clip(clip, "color=c=gray:size=128x128:rate=5,drawbox=x=32:y=32:w=32:h=32:color=blue:t=fill", false, 1);
  const std::string before = first_frame(clip, 128, 128);
  // differences() indexes this string up to 128 * 128 * 3 = 49152 bytes, so a short frame must end
  // the test here.
  ASSERT_EQ(before.size(), 128u * 128 * 3);
  // The mean absolute difference from the input inside and outside the grown face box.
  auto differences = [&](const fs::path& out) {
    const std::string after = first_frame(out, 128, 128);
    double inside = 0, outside = 0;
    int n_in = 0, n_out = 0;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        // The drawn square covers 32..63 on both axes; 26..69 is that square grown by 6 pixels on
        // each side, 44 x 44 in all.
        const bool in_box = x >= 26 && x < 70 && y >= 26 && y < 70;
        for (int ch = 0; ch < 3; ++ch) {
          const std::size_t at = (static_cast<std::size_t>(y) * 128 + x) * 3 + ch;
          // Plain char may be signed: without the casts, 127 against 128 would count as 255 apart
          // instead of 1.
          const double d = std::abs(static_cast<unsigned char>(after[at]) - static_cast<unsigned char>(before[at]));
          (in_box ? inside : outside) += d;
          (in_box ? n_in : n_out)++;
        }
      }
    }
    return std::pair{inside / n_in, outside / n_out};
  };
  const auto [mosaic, _] = run(clip, Json{{"faces", true}, {"plates", false}}, "faces");
  const auto [in_mosaic, out_mosaic] = differences(mosaic);
  // The same clip with nothing to hide still goes through decoding and encoding, so its difference
  // shows what the codec alone changes.
  const auto [plain, _2] = run(clip, Json{{"faces", false}, {"plates", false}}, "plain");
  const auto [in_plain, out_plain] = differences(plain);
  // With a codec loss of 1 inside the box, the mosaic must exceed 7. The added 4 keeps a loss near
  // 0 from making the test pass on noise.
  EXPECT_GT(in_mosaic, 3 * in_plain + 4) << "the face's edges were averaged into blocks: " << in_mosaic << " vs " << in_plain;
  EXPECT_LT(out_mosaic, 4);
  EXPECT_LT(out_plain, 4);
}

TEST_F(RealFfmpeg, StopLeavesOneStoppedEventAndNoFile) {
  const fs::path clip = app_.dir() / "long.mp4";
  // Far longer than the other clips, so the job is still at work when the stop arrives.
  make_clip(clip, "testsrc=size=64x64:rate=25", false, 20);
  const std::string out =
      app_.value("blur_video_start", Json{{"id", "long"}, {"path", clip.string()}}).get<std::string>();
  ASSERT_TRUE(app_.sink().wait_for_count(1));
  EXPECT_TRUE(app_.value("blur_video_stop", Json{{"id", "long"}}).get<bool>());
  std::vector<std::string> finals;
  for (std::size_t n = 2; app_.sink().wait_for_count(n); ++n) {
    const Json last = Json::parse(app_.sink().events().back().second);
    if (last["state"] != "running") {
      finals.push_back(json::dump(last));
      break;
    }
  }
  EXPECT_EQ(finals, (std::vector<std::string>{json::dump(Json{{"id", "long"}, {"state", "stopped"}, {"done", 0},
                                                              {"total", 0}, {"out", nullptr}, {"error", nullptr}})}));
  EXPECT_FALSE(fs::exists(out));
  // Also catches a hidden temporary file, which a check of the final name alone would miss.
  EXPECT_TRUE(fs::is_empty(out_dir()));
}

TEST_F(RealFfmpeg, ATextFileNamedMp4IsAcceptedThenEndsInAnError) {
  const fs::path text = app_.dir() / "clip.mp4";
  std::ofstream(text) << "이것은 동영상이 아닙니다\n";
  // No job has run yet, so the folder must be made before a file can be put in it.
  fs::create_directories(out_dir());
  std::ofstream(out_dir() / "clip_모자이크.mp4") << "taken";
  const auto [out, final_event] = run(text, nullptr, "text");
  EXPECT_EQ(fs::path(out), out_dir() / "clip_모자이크2.mp4") << "a taken name gets the next number";
  EXPECT_EQ(json::dump(final_event),
            json::dump(Json{{"id", "text"}, {"state", "error"}, {"done", 0}, {"total", 0}, {"out", nullptr},
                            {"error", "영상 줄을 찾지 못했어요 (동영상 파일이 맞는지 확인해 주세요)"}}));
  EXPECT_FALSE(fs::exists(out));
  // Cleaning up after the failed job must not touch the file that held the name first.
  EXPECT_EQ(*files::read_all(out_dir() / "clip_모자이크.mp4"), "taken");
}

}  // namespace
}  // namespace velmora::blur
