/*
 * Checks the road from pixels to labelled boxes: building solid and letterboxed images, running
 * fixture models, decoding their output and repeating the detector over four tiles. The tensor
 * tests compute a layout first and pass the same layout and form to letterbox_tensor, then read
 * single values back by plane, column and row. The DetectWith tests run a session end to end and
 * expect boxes as fractions of the original picture, so scale and padding must have been undone.
 * The fine pass test swaps the model for a lambda, which makes the order, place and number of the
 * crops visible.
 */
#include "engine/detect_objects.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fill_image.hpp"
#include "engine/fixture_models.hpp"

namespace velmora::engine {
namespace {

using testing::expect_box;
using testing::fixture_session;
using testing::plane_at;
using testing::solid;

using testing::kNoLabels;

TEST(FillImage, OneColourOrNothing) {
  // Three different channel values make a swapped channel visible, and reading the last pixel of
  // the last row shows that the fill reaches the end.
  const auto grey = fill_image(3, 2, 114, 115, 116);
  ASSERT_TRUE(grey) << grey.error();
  EXPECT_EQ(grey->format(), image::PixelFormat::Rgb8);
  EXPECT_EQ(grey->width(), 3u);
  EXPECT_EQ(grey->height(), 2u);
  const std::uint8_t* last = grey->row(1) + 2 * 3;
  EXPECT_EQ(last[0], 114);
  EXPECT_EQ(last[1], 115);
  EXPECT_EQ(last[2], 116);
  // A zero side in either direction is a success that yields an empty image, not an error.
  for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 5}, {5, 0}}) {
    const auto empty = fill_image(w, h, 1, 2, 3);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
  }
}

TEST(LetterboxTensor, PadsWithGreyInEitherForm) {
  // 4 x 2 into 8 x 8 scales by 2 to 8 x 4 and leaves four spare rows: the standard form splits
  // them two above and two below, the YOLOX form puts all four below.
  const image::Image red = solid(4, 2, image::PixelFormat::Rgb8, {255, 0, 0, 0});
  const float grey = 114.0f / 255.0f;

  const auto standard = letterbox_layout(4, 2, 8, 8, LetterboxForm::kStandard);
  const auto s = letterbox_tensor(red.view(), standard, LetterboxForm::kStandard);
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->size(), 3u * 8 * 8);
  for (std::uint32_t y = 0; y < 8; ++y) {
    SCOPED_TRACE(y);
    const bool inside = y >= 2 && y < 6;  // resized to 8 x 4, pad_y 2
    // The standard form is red plane first and divided by 255, so pure red gives 1 in plane 0 and
    // 0 in plane 2.
    EXPECT_FLOAT_EQ(plane_at(*s, 8, 8, 0, 3, y), inside ? 1.0f : grey);
    EXPECT_FLOAT_EQ(plane_at(*s, 8, 8, 2, 3, y), inside ? 0.0f : grey);
  }

  const auto yolox = letterbox_layout(4, 2, 8, 8, LetterboxForm::kYolox);
  const auto x = letterbox_tensor(red.view(), yolox, LetterboxForm::kYolox);
  ASSERT_TRUE(x) << x.error();
  for (std::uint32_t y = 0; y < 8; ++y) {
    SCOPED_TRACE(y);
    const bool inside = y < 4;  // top-left corner, raw values, blue plane first
    EXPECT_FLOAT_EQ(plane_at(*x, 8, 8, 0, 7, y), inside ? 0.0f : 114.0f);
    EXPECT_FLOAT_EQ(plane_at(*x, 8, 8, 2, 7, y), inside ? 255.0f : 114.0f);
  }
}

TEST(LetterboxTensor, AcceptsEveryPixelFormat) {
  // Square into square leaves no padding, and a solid colour survives any resampling, so the
  // sampled pixel is simply value / 255: 51 gives 0.2 and 153 gives 0.6.
  const auto layout = letterbox_layout(6, 6, 4, 4, LetterboxForm::kStandard);
  const image::Image grey = solid(6, 6, image::PixelFormat::Grey8, {51, 0, 0, 0});
  const image::Image rgba = solid(6, 6, image::PixelFormat::Rgba8, {51, 102, 153, 0});
  const auto g = letterbox_tensor(grey.view(), layout, LetterboxForm::kStandard);
  const auto a = letterbox_tensor(rgba.view(), layout, LetterboxForm::kStandard);
  ASSERT_TRUE(g && a);
  EXPECT_FLOAT_EQ(plane_at(*g, 4, 4, 1, 2, 2), 0.2f);
  EXPECT_FLOAT_EQ(plane_at(*a, 4, 4, 0, 2, 2), 0.2f);
  EXPECT_FLOAT_EQ(plane_at(*a, 4, 4, 2, 2, 2), 0.6f);  // alpha 0 is ignored
}

// Sets just the input size. The tests below rely on the defaults for the rest, among them 80
// classes and the standard letterbox.
DetectorSettings yolo_settings() {
  DetectorSettings s;
  s.in_w = 640;
  s.in_h = 640;
  return s;
}

TEST(DetectWith, DecodesBothYoloLayoutsOnTheRuntime) {
  const image::Image picture = solid(1280, 720, image::PixelFormat::Rgb8, {10, 20, 30, 0});
  for (const char* name : {"yolo_cf.onnx", "yolo_cl.onnx"}) {
    SCOPED_TRACE(name);
    auto session = fixture_session(name);
    ASSERT_TRUE(session);
    const auto boxes = detect_with(*session, yolo_settings(), kNoLabels, picture.view());
    ASSERT_TRUE(boxes) << boxes.error().display();
    ASSERT_EQ(boxes->size(), 3u);
    // The car's second, weaker copy is suppressed; the truck in the same place is another class.
    EXPECT_EQ((*boxes)[0].label, "car");
    // Scale 0.5 turns 1280 x 720 into 640 x 360 with 140 grey rows above, so input row 288 is row
    // 148 of the 360 picture rows.
    expect_box((*boxes)[0], 0.45f, 148.0f / 360.0f, 0.55f, 212.0f / 360.0f);
    EXPECT_FLOAT_EQ((*boxes)[0].confidence, 0.9f);
    EXPECT_EQ((*boxes)[1].label, "truck");
    EXPECT_EQ((*boxes)[1].class_id, 7u);
    EXPECT_EQ((*boxes)[2].label, "person");
    expect_box((*boxes)[2], 160.0f / 1280, 100.0f / 720, 240.0f / 1280, 140.0f / 720);
  }
}

TEST(DetectWith, DecodesAYoloxGridOnTheRuntime) {
  auto session = fixture_session("yolox_416.onnx");
  ASSERT_TRUE(session);
  DetectorSettings s;
  s.in_w = 416;
  s.in_h = 416;
  // Input form and decoder are separate settings, and this model needs both: the form shapes the
  // tensor, the decoder reads the grid.
  s.form = LetterboxForm::kYolox;
  s.yolox_decoder = true;
  const image::Image picture = solid(832, 416, image::PixelFormat::Rgb8, {0, 0, 0, 0});
  const auto boxes = detect_with(*session, s, kNoLabels, picture.view());
  ASSERT_TRUE(boxes) << boxes.error().display();
  ASSERT_EQ(boxes->size(), 1u);
  const DetectionBox& dog = (*boxes)[0];
  EXPECT_EQ(dog.label, "dog");
  // The confidence is objectness times class score, here 0.72.
  EXPECT_FLOAT_EQ(dog.confidence, 0.9f * 0.8f);
  // Centre (168, 88), 32 x 64, at scale 0.5 without padding.
  expect_box(dog, 304.0f / 832, 112.0f / 416, 368.0f / 832, 240.0f / 416);

  // The same model read as a 640 x 640 YOLOX input: its grid does not match the output.
  s.in_w = 640;
  s.in_h = 640;
  const auto wrong = detect_with(*session, s, kNoLabels, picture.view());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, EngineErrorKind::Inference);
}

TEST(DetectWith, ShapeErrorsAreInferenceErrors) {
  auto session = fixture_session("yolo_wrong.onnx");
  ASSERT_TRUE(session);
  const image::Image picture = solid(64, 64, image::PixelFormat::Rgb8, {0, 0, 0, 0});
  const auto r = detect_with(*session, yolo_settings(), kNoLabels, picture.view());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EngineErrorKind::Inference);
  // display() puts a prefix for the error kind before the text, while the message field compared
  // further down holds the text alone.
  EXPECT_EQ(r.error().display(),
            "추론 실패: YOLO 출력 쉐이프 [1, 85, 8400] 가 클래스 수 80 (4+80=84) 와 맞지 않습니다");

  // Labels that disagree with the model's classes show up as the same mismatch.
  auto good = fixture_session("yolo_cl.onnx");
  ASSERT_TRUE(good);
  // The model gives 84 values per box, but three classes call for 4 + 3 = 7, so the good model is
  // refused too.
  DetectorSettings three = yolo_settings();
  three.num_classes = 3;
  const auto m = detect_with(*good, three, kNoLabels, picture.view());
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message,
            "YOLO 출력 쉐이프 [1, 8400, 84] 가 클래스 수 3 (4+3=7) 와 맞지 않습니다");
}

TEST(DetectWith, AnInputSizeTheModelRefusesIsARuntimeError) {
  auto session = fixture_session("yolo_cf.onnx");
  ASSERT_TRUE(session);
  DetectorSettings s = yolo_settings();
  s.in_w = 320;
  const image::Image picture = solid(64, 64, image::PixelFormat::Rgb8, {0, 0, 0, 0});
  const auto r = detect_with(*session, s, kNoLabels, picture.view());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EngineErrorKind::Inference);
  // The test asks just for some text here and does not fix its wording.
  EXPECT_FALSE(r.error().message.empty());
}

TEST(FinePass, RunsTheFourTilesInOrderAndStopsAtAnError) {
  const image::Image picture = solid(1280, 720, image::PixelFormat::Rgb8, {0, 0, 0, 0});
  // Crops are expected to be views into this buffer. Their distance from its start tells where
  // each tile begins, and a copied crop would fail the comparison.
  const std::uint8_t* origin = picture.data();
  std::vector<std::pair<std::size_t, std::uint32_t>> seen;  // byte offset of the crop, its width
  int calls = 0;
  const Detector detect = [&](const image::ImageView& crop) -> EngineResult<std::vector<DetectionBox>> {
    seen.emplace_back(static_cast<std::size_t>(crop.data - origin), crop.width);
    // EXPECT is needed here because ASSERT returns without a value, which a lambda with a result
    // type cannot do.
    EXPECT_EQ(crop.height, 433u);
    DetectionBox b;
    b.x1 = 0.4f;
    b.y1 = 0.4f;
    b.x2 = 0.45f;
    b.y2 = 0.45f;
    b.class_id = 0;
    // Confidence rises with each call from 0.5 to 0.8, so the last tile has to come first in the
    // merged list.
    b.confidence = 0.5f + 0.1f * static_cast<float>(calls++);
    return std::vector<DetectionBox>{b};
  };
  const auto merged = fine_pass(detect, picture.view(), {}, 0.45f);
  ASSERT_TRUE(merged) << merged.error().display();
  const std::size_t stride = 1280 * 3;
  // The tiles measure 768 x 433, so they start at x 0 or 1280 - 768 = 512 and y 0 or 720 - 433 =
  // 287, taken row by row.
  const std::vector<std::pair<std::size_t, std::uint32_t>> expected{
      {0, 768}, {512 * 3, 768}, {287 * stride, 768}, {287 * stride + 512 * 3, 768}};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(merged->size(), 4u);  // four separate places
  EXPECT_FLOAT_EQ((*merged)[0].confidence, 0.8f);  // strongest tile box first

  const DetectionBox whole{0.1f, 0.1f, 0.2f, 0.2f, 0, "whole", 0.1f};
  calls = 0;
  const Detector failing = [&](const image::ImageView&) -> EngineResult<std::vector<DetectionBox>> {
    // Failing on the third call with the counter left at 3 proves that the fourth tile is not run
    // and that earlier results are not returned as a partial success.
    if (++calls == 3) return inference_error("tile failed");
    return std::vector<DetectionBox>{};
  };
  const auto failed = fine_pass(failing, picture.view(), {whole}, 0.45f);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "tile failed");
  EXPECT_EQ(calls, 3);

  // Too small for tiles: the whole-picture boxes come back and nothing runs.
  const image::Image small = solid(100, 80, image::PixelFormat::Rgb8, {0, 0, 0, 0});
  // The counter restarts because the same failing detector is reused: a single call would show up
  // as a count above zero.
  calls = 0;
  const auto unchanged = fine_pass(failing, small.view(), {whole}, 0.45f);
  ASSERT_TRUE(unchanged);
  ASSERT_EQ(unchanged->size(), 1u);
  EXPECT_EQ((*unchanged)[0].label, "whole");
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace velmora::engine
