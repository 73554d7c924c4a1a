// The video mosaic with the real face model and the real ffmpeg on a pan over the street photo:
// the faces the model finds in a frame come out pixelated, the rest of the frame as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "blur/faces.hpp"
#include "engine/session_builder.hpp"
#include "support/ffmpeg_clips.hpp"
#include "support/real_models.hpp"
#include "support/test_app.hpp"

namespace velmora::blur {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Detects faces in the first frame of a short clip, runs the app's video mosaic on the same clip,
// and compares the first frames before and after. The test's own detection on the source frame is
// the reference, so the app's output is judged only by its pixels. Pixel differences are averaged
// inside each face box and in the area far from the faces. That second average measures what
// encoding alone changes, and the face averages are held against it.
constexpr int kClipW = 640, kClipH = 360;

TEST(RealModels, VideoMosaicPixelatesTheFacesTheModelFinds) {
  const fs::path model = fs::path(VELMORA_SHARED_MODELS_DIR) / "face_yunet.onnx";
  const fs::path street = fs::path(VELMORA_SHARED_MODELS_DIR) / "street.jpg";
  if (!testing::real_file_present(model)) GTEST_SKIP() << "face_yunet.onnx not present in " << model.parent_path();
  if (!testing::real_file_present(street)) GTEST_SKIP() << "street.jpg not present in " << street.parent_path();
  if (!fs::exists(testing::kSystemFfmpeg)) GTEST_SKIP() << "scripts/setup installs ffmpeg";

  testing::TestApp app;
  // The model has to be in the app's own models folder before the command below is sent.
  fs::create_directories(app.dir() / "models");
  fs::copy_file(model, app.dir() / "models" / "face_yunet.onnx");
  const fs::path clip = app.dir() / "pan.mp4";
  // The cyclist and the people on the pavement, panned slowly to the right.
  testing::make_clip(clip, "crop=" + std::to_string(kClipW) + ":" + std::to_string(kClipH) + ":x='700+t*30':y=450", false, 1,
                     street.string());
  const std::string before = testing::first_frame(clip, kClipW, kClipH);
  // 640 × 360 × 3 = 691200 bytes. The copy below writes this many bytes into the frame in one run,
  // so a short or failed decode has to stop here.
  ASSERT_EQ(before.size(), std::size_t{kClipW} * kClipH * 3);

  auto frame = image::Image::create(kClipW, kClipH, image::PixelFormat::Rgb8);
  ASSERT_TRUE(frame);
  std::copy(before.begin(), before.end(), frame->data());
  const auto bytes = engine::read_model_bytes(model);
  ASSERT_TRUE(bytes) << bytes.error().display();
  auto session = engine::build_cpu_session(*bytes, model, 2, engine::InputShapes::Varying);
  ASSERT_TRUE(session) << session.error().display();
  const FaceDetector face{std::move(*session), FaceModelKind::kYuNet};
  const auto faces = detect_faces(face, frame->view(), face_plan(kClipW, kClipH, FaceSearch::kVideoFrame, face.kind));
  ASSERT_TRUE(faces) << faces.error().display();
  // Without a face the per-face loop at the end would check nothing and the test would pass.
  ASSERT_FALSE(faces->empty()) << "the frame shows faces";

  const Json reply = app.value("blur_video_start",
                               Json{{"id", "pan"}, {"path", clip.string()}, {"options", Json{{"faces", true}, {"plates", false}}}});
  Json last;
  // Waits for one more event each round but reads the newest, which may already be past the nth.
  // If the wait gives up, the last event seen is still not "done" and the assertion after the loop
  // fails with its content.
  for (std::size_t n = 1; app.sink().wait_for_count(n); ++n) {
    last = Json::parse(app.sink().events().back().second);
    if (last["state"] != "running") break;
  }
  ASSERT_EQ(last["state"], "done") << last.dump();
  // The start command's reply is the path of the output clip, readable only once the state is
  // "done".
  const std::string after = testing::first_frame(reply.get<std::string>(), kClipW, kClipH);
  ASSERT_EQ(after.size(), before.size());

  // Mean absolute difference inside each face box, and far from every face.
  auto in_box = [&](const Spot& s, int x, int y, float grow) {
    // Spot corners are fractions of the frame, so they are scaled to pixels first. grow widens the
    // box on each side by that share of its own size: with grow 1, a box from x 100 to 120 reaches
    // from 80 to 140.
    const float w = (s.x2 - s.x1) * kClipW, h = (s.y2 - s.y1) * kClipH;
    return x >= s.x1 * kClipW - grow * w && x < s.x2 * kClipW + grow * w && y >= s.y1 * kClipH - grow * h && y < s.y2 * kClipH + grow * h;
  };
  double outside = 0;
  std::size_t n_out = 0;
  std::vector<double> inside(faces->size(), 0);
  std::vector<std::size_t> n_in(faces->size(), 0);
  for (int y = 0; y < kClipH; ++y) {
    for (int x = 0; x < kClipW; ++x) {
      double d = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const std::size_t at = (static_cast<std::size_t>(y) * kClipW + x) * 3 + ch;
        // Plain char may be signed: byte 200 would read as -56, and its distance from 100 would
        // come out as 156 instead of 100.
        d += std::abs(static_cast<unsigned char>(after[at]) - static_cast<unsigned char>(before[at]));
      }
      bool near_face = false;
      for (std::size_t i = 0; i < faces->size(); ++i) {
        if (in_box((*faces)[i], x, y, 0)) {
          inside[i] += d;
          ++n_in[i];
        }
        // Pixels in the margin around a box count neither as face nor as outside, so a mosaic
        // reaching a little past the box does not raise the outside mean.
        near_face = near_face || in_box((*faces)[i], x, y, 1.0f);
      }
      if (!near_face) {
        outside += d;
        ++n_out;
      }
    }
  }
  ASSERT_GT(n_out, 0u);
  for (std::size_t i = 0; i < faces->size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_GT(n_in[i], 0u);
    // Both means are sums over three channels. With an outside mean of 4, a face must differ by
    // more than 2 × 4 + 6 = 14.
    EXPECT_GT(inside[i] / n_in[i], 2 * outside / n_out + 6) << "the face is pixelated";
  }
  // 12 over three channels is an average of 4 levels per channel.
  EXPECT_LT(outside / n_out, 12) << "the rest is only re-encoded";
}

}  // namespace
}  // namespace velmora::blur
