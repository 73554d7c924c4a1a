// Number plates as dash, door and shop cameras show them: the shared street photo squeezed to
// 1280 x 720, where the white car's plate is some 40 x 10 px. The installed detector and the text
// detector of "ocr_korean" find it in a still and in every frame of a pan over it, the frames the
// detector runs on and the two after each that reuse its spots. No face model is needed for that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "blur/blur.hpp"
#include "blur/engines.hpp"
#include "blur/scan.hpp"
#include "engine/models_dir.hpp"
#include "image/image.hpp"
#include "engine/run_model.hpp"
#include "support/ffmpeg_clips.hpp"
#include "support/ocr_models.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace velmora::blur {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr int kW = 1280, kH = 720;
constexpr int kFrames = 30;
// The plate's characters in the squeezed picture: street.jpg's 874..908 x 667..678 px times 1280/1330
// and 720/1330.
constexpr int kPlateX1 = 841, kPlateX2 = 874, kPlateY1 = 361, kPlateY2 = 368;
// The characters are cut into this many slices across, and every slice must come out pixelated: a
// mosaic that leaves the last character readable is no mosaic of the plate.
constexpr int kSlices = 3;
// The mean difference per sample from the input that a pixelated slice shows at least (13 to 18
// when the plate is found); the encoder alone changes the plate and the car around it by 3 to 4.
constexpr double kPixelated = 10.0;

// The detector, the OCR text detector with its card and the street photo, linked into `models`;
// false when one of them is not installed.
bool link_plate_models(const fs::path& models) {
  return testing::link_installed_detector(models) &&
         testing::link_real_files(VELMORA_REPO_MODELS_DIR,
                                  {"ocr_korean.yaml", "ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx",
                                   "ppocr_keys_v1.txt"},
                                  models) &&
         testing::link_real_files(VELMORA_SHARED_MODELS_DIR, {"street.jpg"}, models);
}

// The squeezed photo moved left by one pixel a frame, the black border coming in on the right.
std::string pan_graph() {
  return "scale=" + std::to_string(kW) + ":" + std::to_string(kH) + ",pad=" + std::to_string(kW + kFrames) + ":" +
         std::to_string(kH) + ",format=rgb24,crop=" + std::to_string(kW) + ":" + std::to_string(kH) + ":x=n:y=0";
}

std::string all_frames(const fs::path& clip) {
  return testing::run_ffmpeg(
      {"-hide_banner", "-loglevel", "error", "-i", clip.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

// The mean absolute difference per sample between two frames over columns x1..x2-1, rows y1..y2-1.
double mean_difference(const std::string& a, const std::string& b, std::size_t frame, int x1, int x2, int y1, int y2) {
  const std::size_t base = frame * kW * kH * 3;
  double sum = 0;
  for (int y = y1; y < y2; ++y) {
    for (int x = x1 * 3; x < x2 * 3; ++x) {
      const std::size_t at = base + (static_cast<std::size_t>(y) * kW) * 3 + x;
      sum += std::abs(static_cast<unsigned char>(a[at]) - static_cast<unsigned char>(b[at]));
    }
  }
  return sum / ((x2 - x1) * 3.0 * (y2 - y1));
}

TEST(RealModels, APlateOfFortyByTenPixelsIsFoundInAStill) {
  testing::TempDir dir;
  const fs::path models = dir / "models";
  if (!link_plate_models(models)) GTEST_SKIP() << "the detector, the OCR models or street.jpg are not installed";
  const fs::path still = dir / "squeezed.png";
  testing::run_ffmpeg({"-hide_banner", "-loglevel", "error", "-i", (models / "street.jpg").string(), "-vf",
                       "scale=" + std::to_string(kW) + ":" + std::to_string(kH), still.string()});

  EnginesSlot slot;
  const auto engines = load_blur_engines(slot, engine::ModelsDir::fixed(models), true, false);
  ASSERT_TRUE(engines) << engines.error();
  const auto photo = blur_scan_task(**engines, still.string(), BlurOptions{false, true, false, false}, false);
  ASSERT_TRUE(photo) << photo.error();
  // The pixels the mosaic covers: the spot grown by a tenth of its size on each side, outwards to
  // whole pixels.
  const bool covered = std::any_of(photo->spots.begin(), photo->spots.end(), [](const Spot& s) {
    const float gx = (s.x2 - s.x1) * 0.1f;
    const float gy = (s.y2 - s.y1) * 0.1f;
    return s.kind == "plate" && std::floor((s.x1 - gx) * kW) <= kPlateX1 && std::ceil((s.x2 + gx) * kW) >= kPlateX2 &&
           std::floor((s.y1 - gy) * kH) <= kPlateY1 && std::ceil((s.y2 + gy) * kH) >= kPlateY2;
  });
  EXPECT_TRUE(covered) << json::dump(photo_json(*photo));
}

TEST(RealModels, APlateOfFortyByTenPixelsIsPixelatedInEveryFrameOfAPan) {
  testing::TestApp app;
  const fs::path models = app.dir() / "models";
  if (!link_plate_models(models)) GTEST_SKIP() << "the detector, the OCR models or street.jpg are not installed";
  if (!fs::exists(testing::kSystemFfmpeg)) GTEST_SKIP() << "scripts/setup installs ffmpeg";
  const fs::path clip = app.dir() / "pan.mp4";
  testing::run_ffmpeg({"-hide_banner", "-loglevel", "error", "-loop", "1", "-i", (models / "street.jpg").string(),
                       "-vf", pan_graph(), "-frames:v", std::to_string(kFrames), "-r", "25", "-c:v", "libx264",
                       "-crf", "12", "-pix_fmt", "yuv420p", clip.string()});

  const Json reply = app.value("blur_video_start", Json{{"id", "pan"},
                                                        {"path", clip.string()},
                                                        {"options", Json{{"faces", false}, {"plates", true}}}});
  Json last;
  for (std::size_t n = 1; app.sink().wait_for_count(n); ++n) {
    last = Json::parse(app.sink().events().back().second);
    if (last["state"] != "running") break;
  }
  ASSERT_EQ(last["state"], "done") << last.dump();
  const std::string before = all_frames(clip);
  const std::string after = all_frames(reply.get<std::string>());
  ASSERT_EQ(before.size(), std::size_t{kW} * kH * 3 * kFrames);
  ASSERT_EQ(after.size(), before.size());

  const int slice = (kPlateX2 - kPlateX1 + kSlices - 1) / kSlices;
  for (int n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(::testing::Message() << "frame " << n << (n % 3 == 0 ? " (searched)" : " (spots reused)"));
    for (int x = kPlateX1 - n; x < kPlateX2 - n; x += slice) {
      const double changed = mean_difference(before, after, n, x, std::min(x + slice, kPlateX2 - n), kPlateY1, kPlateY2);
      EXPECT_GE(changed, kPixelated) << "columns from " << x << " are legible";
    }
  }
}

// The street photo enlarged by half (the white car's plate 51 x 16 px) and rolled by 0 to 15 degrees
// either way, as a tilted dash camera or a car on a slope shows it. The plate is found, and the
// project's own OCR, which reads its digits off the photo, reads none of them off the saved copy.
TEST(RealModels, APlateRolledUpToFifteenDegreesIsFoundAndUnreadableAfterTheMosaic) {
  testing::TempDir dir;
  const fs::path models = dir / "models";
  if (!link_plate_models(models)) GTEST_SKIP() << "the detector, the OCR models or street.jpg are not installed";
  auto ocr = testing::installed_ocr_engine();
  ASSERT_TRUE(ocr) << ocr.error().display();
  EnginesSlot slot;
  const auto engines = load_blur_engines(slot, engine::ModelsDir::fixed(models), true, false);
  ASSERT_TRUE(engines) << engines.error();
  constexpr double kScale = 1.5, kSide = 1330 * kScale;
  // The plate's characters on the enlarged photo, before it is rolled.
  constexpr double kCx = (874 + 908) / 2.0 * kScale, kCy = (667 + 678) / 2.0 * kScale;
  constexpr double kHalfW = 17 * kScale + 6, kHalfH = 6 * kScale + 6;
  for (const int degrees : {0, 8, 15, -15}) {
    SCOPED_TRACE(::testing::Message() << degrees << " degrees");
    const double a = degrees * 3.14159265358979 / 180.0;
    const double side = std::ceil(kSide * (std::abs(std::cos(a)) + std::abs(std::sin(a))));
    const fs::path still = dir / ("rolled" + std::to_string(degrees) + ".png");
    testing::run_ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-i", (models / "street.jpg").string(), "-vf",
                         "scale=" + std::to_string(static_cast<int>(kSide)) + ":-1,rotate=" + std::to_string(a) +
                             ":ow=" + std::to_string(static_cast<int>(side)) + ":oh=" + std::to_string(static_cast<int>(side)),
                         still.string()});
    // The plate's centre turned about the picture's centre (ffmpeg turns clockwise for positive angles).
    const double c = side / 2, dx = kCx - kSide / 2, dy = kCy - kSide / 2;
    const double px = c + dx * std::cos(a) - dy * std::sin(a), py = c + dx * std::sin(a) + dy * std::cos(a);
    const double reach_x = kHalfW * std::abs(std::cos(a)) + kHalfH * std::abs(std::sin(a));
    const double reach_y = kHalfW * std::abs(std::sin(a)) + kHalfH * std::abs(std::cos(a));
    const auto read_plate = [&](const fs::path& path) {
      auto opened = image::open_image(path);
      EXPECT_TRUE(opened);
      const image::Image rgb = image::convert_image(opened->image.view(), image::PixelFormat::Rgb8);
      const auto crop = image::crop_view(rgb.view(), static_cast<std::uint32_t>(px - 3 * reach_x),
                                         static_cast<std::uint32_t>(py - 3 * reach_y),
                                         static_cast<std::uint32_t>(6 * reach_x), static_cast<std::uint32_t>(6 * reach_y));
      const auto read = engine::run_model(*ocr, crop, false);
      EXPECT_TRUE(read);
      const auto* lines = read ? std::get_if<engine::OcrOutput>(&*read) : nullptr;
      std::string digits;
      if (lines != nullptr) {
        for (const char ch : lines->text) {
          if (ch >= '0' && ch <= '9') digits += ch;
        }
      }
      return digits;
    };
    const std::string before = read_plate(still);
    const auto photo = blur_scan_task(**engines, still.string(), BlurOptions{false, true, false, false}, false);
    ASSERT_TRUE(photo) << photo.error();
    const bool found = std::any_of(photo->spots.begin(), photo->spots.end(), [&](const Spot& s) {
      return s.kind == "plate" && s.x1 * side <= px && px <= s.x2 * side && s.y1 * side <= py && py <= s.y2 * side;
    });
    EXPECT_TRUE(found) << json::dump(photo_json(*photo));
    const fs::path saved = dir / ("saved" + std::to_string(degrees) + ".png");
    ASSERT_TRUE(blur_save_task(*photo, saved));
    const std::string after = read_plate(saved);
    EXPECT_LT(after.size(), 2u) << "read " << after << " off the copy, " << before << " off the photo";
  }
}

}  // namespace
}  // namespace velmora::blur
