#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "cutout/cutout.hpp"
#include "cutout/detector_models.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "image/image.hpp"
#include "support/temp_dir.hpp"

namespace velmora::cutout {
namespace {

using image::Image;
using image::PixelFormat;

struct Area {
  std::uint32_t x, y, w, h;
};

// A picture of one colour with a rectangle of another.
Image picture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> ground, Area r,
              std::array<std::uint8_t, 4> colour, PixelFormat format = PixelFormat::Rgb8) {
  auto p = Image::filled(w, h, format, ground);
  if (!p) std::abort();
  const std::uint32_t ch = p->channels();
  // The rectangle must lie within the picture, as the writes are not clipped. An all-zero one runs
  // no loop and leaves one plain colour.
  for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
    for (std::uint32_t x = r.x; x < r.x + r.w; ++x) {
      // Only as many values as the format has channels are written, so a grey picture takes just
      // the first number of the colour.
      for (std::uint32_t c = 0; c < ch; ++c) p->row(y)[std::size_t{x} * ch + c] = colour[c];
    }
  }
  return std::move(*p);
}

std::shared_ptr<const engine::OnnxEngine> detector(const char* model) {
  const velmora::testing::TempDir models;
  testing::write_detector_card(models.path(), model);
  // The slot ends with this call; the returned shared pointer is what keeps the engine alive. A
  // failed load gives null, which each test rules out first.
  FocusDetectorSlot slot;
  return ensure_focus_detector(slot, engine::ModelsDir::fixed(models.path()), true);
}

constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255};

TEST(FindSubjectFocus, DetectorBoxesGiveTheWeightedCentre) {
  const auto yolox = detector("yolox_stub.onnx");
  ASSERT_NE(yolox, nullptr);
  // The dining table is never the subject and the person is not confident enough: the cup remains.
  // A landscape photo sits in the upper part of the detector's input, so its fractions stretch.
  struct Case {
    const char* name;
    std::uint32_t w, h;
    Focus expected;
  };
  // The cup's centre is at (0.25, 0.25) of the detector's input. A 1000 x 500 photo fills the full
  // width but only the upper half of the height, so y = 0.25 / 0.5 = 0.5 while x stays 0.25.
  const Case cases[] = {{"small square, enlarged", 500, 500, {0.25f, 0.25f}},
                        {"large square, reduced", 2000, 2000, {0.25f, 0.25f}},
                        {"landscape", 1000, 500, {0.25f, 0.5f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image photo = picture(c.w, c.h, kBlack, {0, 0, 0, 0}, kBlack);
    const Focus f = find_subject_focus(photo.view(), yolox.get(), false);
    EXPECT_NEAR(f.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(f.y, c.expected.y, 1e-4f);
  }
}

TEST(FindSubjectFocus, FineDetectionReachesTheDetector) {
  // The stand-in finds its cup in every tile of the fine pass too; those finds pull the point
  // towards the middle.
  const auto yolox = detector("yolox_stub.onnx");
  ASSERT_NE(yolox, nullptr);
  const Image photo = picture(960, 960, kBlack, {0, 0, 0, 0}, kBlack);
  const Focus f = find_subject_focus(photo.view(), yolox.get(), true);
  // The pass over the whole picture alone gives 0.25, as in the square cases above, so a value
  // past 0.3 shows that the fine pass took part.
  EXPECT_GT(f.x, 0.3f);
  EXPECT_GT(f.y, 0.3f);
}

TEST(FindSubjectFocus, NoUsableBoxFallsBackToSaliency) {
  const auto only_table = detector("yolox_table.onnx");
  ASSERT_NE(only_table, nullptr);
  const Image photo = picture(400, 200, kBlack, {250, 50, 100, 100}, kWhite);
  const Focus from_saliency = find_subject_focus(photo.view(), nullptr, false);
  const Focus f = find_subject_focus(photo.view(), only_table.get(), false);
  // Exact equality is right here, as both calls end in the same calculation on the same photo.
  EXPECT_EQ(f.x, from_saliency.x);
  EXPECT_EQ(f.y, from_saliency.y);
  // The white square is centred at (250 + 50) / 400 = 0.75. This rules out that both calls merely
  // agreed on the default centre of 0.5.
  EXPECT_NEAR(f.x, 0.75f, 0.02f);
}

TEST(FindSubjectFocus, SaliencyFindsTheEdgesOfThePhoto) {
  struct Case {
    const char* name;
    Image photo;
    Focus expected;
    float tolerance;
  };
  // Blue (0, 0, 255) and grey 18 have the same luma with the weights 0.2126, 0.7152, 0.0722.
  constexpr std::array<std::uint8_t, 4> kBlue{0, 0, 255, 255};
  // 255 x 0.0722 = 18.4, or 18 as a whole level, so the border between the two colours vanishes
  // once the picture is turned into luma.
  constexpr std::array<std::uint8_t, 4> kGrey18{18, 18, 18, 255};
  // Where an edge counts, the expected point is the centre of the rectangle, as in (300 + 300) /
  // 3000 = 0.2 and (1800 + 300) / 3000 = 0.7. The cases without a usable edge have a tolerance of
  // 0 and must give exactly the middle.
  Case cases[] = {
      {"bright square right of centre",
       picture(400, 200, kBlack, {250, 50, 100, 100}, kWhite),
       {0.75f, 0.5f},
       0.02f},
      {"square low left, large photo",
       picture(3000, 3000, kWhite, {300, 1800, 600, 600}, kBlack),
       {0.2f, 0.7f},
       0.02f},
      {"grey picture",
       picture(120, 80, kWhite, {80, 20, 20, 20}, kBlack, PixelFormat::Grey8),
       {0.75f, 0.375f},
       0.02f},
      {"picture with alpha",
       picture(200, 200, {0, 0, 0, 0}, {20, 20, 40, 40}, kWhite, PixelFormat::Rgba8),
       {0.2f, 0.2f},
       0.02f},
      {"uniform grey",
       picture(640, 480, {128, 128, 128, 255}, {0, 0, 0, 0}, kWhite),
       {0.5f, 0.5f},
       0.0f},
      {"two pixels high after fitting",
       picture(1000, 4, kBlack, {0, 0, 500, 4}, kWhite),
       {0.5f, 0.5f},
       0.0f},
      {"colours of equal luma",
       picture(256, 128, kBlue, {192, 0, 64, 128}, kGrey18),
       {0.5f, 0.5f},
       0.0f},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Focus f = find_subject_focus(c.photo.view(), nullptr, false);
    EXPECT_NEAR(f.x, c.expected.x, c.tolerance);
    EXPECT_NEAR(f.y, c.expected.y, c.tolerance);
  }
}

}  // namespace
}  // namespace velmora::cutout
