/*
 * Fixes the arithmetic behind detection without running a model: letterbox geometry, settings read
 * from a model card, labels, overlap, suppression, three output decoders and the tile merge. Each
 * decoder test writes a flat float buffer and its shape by hand, plants a few strong anchors in it
 * and compares the boxes that come out. Decoders take input pixels and undo the letterbox, so
 * expected boxes are fractions of the original picture between 0 and 1. Refusals are compared by
 * their full text, which means a changed message breaks these tests as surely as a changed result.
 */
#include "engine/detection.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fixture_models.hpp"

namespace velmora::engine {
namespace {

using testing::expect_box;

// Gives 4 + 80 = 84 values per YOLO anchor and 5 + 80 = 85 per YOLOX anchor.
constexpr std::size_t kCoco = 80;
using testing::kNoLabels;

// Corners are fractions of a picture or of a tile, depending on the test. The label comes last so
// that tests about geometry alone can leave it out.
DetectionBox box(float x1, float y1, float x2, float y2, std::uint64_t cls, float conf,
                 std::string label = "") {
  DetectionBox b;
  b.x1 = x1;
  b.y1 = y1;
  b.x2 = x2;
  b.y2 = y2;
  b.class_id = cls;
  b.label = std::move(label);
  b.confidence = conf;
  return b;
}

TEST(Letterbox, FitsThePictureIntoTheInput) {
  struct Case {
    const char* name;
    std::uint32_t w, h, in_w, in_h;
    LetterboxForm form;
    float scale;
    std::uint32_t rw, rh;
    float pad_x, pad_y;
  };
  // The scale is the smaller of in_w / w and in_h / h. For 1280 x 720 that is 0.5, so 360 rows are
  // filled and the standard form puts (640 - 360) / 2 = 140 above. For 100 x 51, 51 * 0.64 = 32.64
  // rounds to 33 and half of the 31 spare rows is cut to 15. The sliver would round to zero rows
  // and is held at one.
  const Case cases[] = {
      {"wide standard", 1280, 720, 640, 640, LetterboxForm::kStandard, 0.5f, 640, 360, 0, 140},
      {"wide yolox", 1280, 720, 640, 640, LetterboxForm::kYolox, 0.5f, 640, 360, 0, 0},
      {"tall standard", 480, 960, 640, 640, LetterboxForm::kStandard, 640.0f / 960.0f, 320, 640, 160,
       0},
      {"odd padding rounds down", 100, 51, 64, 64, LetterboxForm::kStandard, 0.64f, 64, 33, 0, 15},
      {"upscaled", 10, 10, 416, 416, LetterboxForm::kStandard, 41.6f, 416, 416, 0, 0},
      {"sliver keeps one row", 4000, 1, 64, 64, LetterboxForm::kStandard, 0.016f, 64, 1, 0, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LetterboxLayout l = letterbox_layout(c.w, c.h, c.in_w, c.in_h, c.form);
    EXPECT_FLOAT_EQ(l.box.scale, c.scale);
    EXPECT_EQ(l.resized_w, c.rw);
    EXPECT_EQ(l.resized_h, c.rh);
    EXPECT_EQ(l.box.pad_x, c.pad_x);
    EXPECT_EQ(l.box.pad_y, c.pad_y);
    // The layout carries the original and input sizes along because the decoders need them to turn
    // input pixels back into picture fractions.
    EXPECT_EQ(l.box.orig_w, static_cast<float>(c.w));
    EXPECT_EQ(l.box.orig_h, static_cast<float>(c.h));
    EXPECT_EQ(l.box.in_w, c.in_w);
    EXPECT_EQ(l.box.in_h, c.in_h);
  }
}

TEST(DetectorSettings, ReadsTheCardWithItsDefaults) {
  ModelMetadata base;
  base.category = ModelCategory::ObjectDetection;
  // Width and height differ so that a swap of the two would be noticed.
  base.input = {640, 480, 3, std::nullopt};
  base.output.type = "boxes";
  base.postprocess.type = "nms";
  const DetectorSettings d = detector_settings(base, 0);
  EXPECT_EQ(d.in_w, 640u);
  EXPECT_EQ(d.in_h, 480u);
  EXPECT_EQ(d.form, LetterboxForm::kStandard);
  EXPECT_FALSE(d.yolox_decoder);
  EXPECT_EQ(d.num_classes, 80u);
  EXPECT_EQ(d.confidence_threshold, 0.25f);
  EXPECT_EQ(d.iou_threshold, 0.45f);

  struct Case {
    const char* name;
    std::optional<std::string> preprocess;
    std::string postprocess;
    std::optional<std::uint64_t> num_classes;
    std::size_t labels;
    LetterboxForm form;
    bool yolox;
    std::size_t classes;
    // Rows that leave this out expect the raw head decoder to stay off.
    bool heads = false;
  };
  // Preprocess alone picks the form and postprocess alone the decoder. Texts must match exactly:
  // another case or a trailing space falls back to the standard choice. The class count comes from
  // num_classes, then from the number of labels, then from 80.
  const Case cases[] = {
      {"yolox pair", "yolox_letterbox", "yolox", std::nullopt, 0, LetterboxForm::kYolox, true, 80},
      {"exact texts only", "YOLOX_letterbox", "yolox ", std::nullopt, 0, LetterboxForm::kStandard,
       false, 80},
      {"input and decoder chosen apart", "yolo_letterbox", "yolox", std::nullopt, 0,
       LetterboxForm::kStandard, true, 80},
      {"labels count", std::nullopt, "nms", std::nullopt, 3, LetterboxForm::kStandard, false, 3},
      {"num_classes wins", std::nullopt, "nms", 2, 3, LetterboxForm::kStandard, false, 2},
      {"raw heads", "yolo_letterbox", "yolo_heads", std::nullopt, 0, LetterboxForm::kStandard, false, 80, true},
      {"raw heads, exact text only", "yolo_letterbox", "YOLO_heads", std::nullopt, 0, LetterboxForm::kStandard,
       false, 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps one case's settings from leaking into the next.
    ModelMetadata card = base;
    card.input.preprocess = c.preprocess;
    card.postprocess.type = c.postprocess;
    card.output.num_classes = c.num_classes;
    const DetectorSettings s = detector_settings(card, c.labels);
    EXPECT_EQ(s.form, c.form);
    EXPECT_EQ(s.yolox_decoder, c.yolox);
    EXPECT_EQ(s.num_classes, c.classes);
    EXPECT_EQ(s.heads, c.heads);
  }

  // The two thresholds sit in different parts of the card, confidence under output and IoU under
  // postprocess, and each must replace its own default.
  ModelMetadata tuned = base;
  tuned.output.confidence_threshold = 0.5f;
  tuned.postprocess.iou_threshold = 0.7f;
  EXPECT_EQ(detector_settings(tuned, 0).confidence_threshold, 0.5f);
  EXPECT_EQ(detector_settings(tuned, 0).iou_threshold, 0.7f);
}

TEST(DetectionFromCenter, MapsInputPixelsToPictureFractions) {
  // Centre and size in input pixels, so the edges lie at 288 and 352 on both axes. Across, 288 /
  // 0.5 / 1280 = 0.45; down, the 140 padding rows come off first: (288 - 140) / 0.5 / 720 =
  // 0.4111.
  const CenterBox c{320, 320, 64, 64};
  const auto standard = letterbox_layout(1280, 720, 640, 640, LetterboxForm::kStandard).box;
  const DetectionBox s = detection_from_center(c, 0, 0.75f, standard, kNoLabels);
  expect_box(s, 0.45f, 148.0f / 0.5f / 720.0f, 0.55f, 212.0f / 0.5f / 720.0f);
  EXPECT_NEAR(s.y1, 0.4111f, 1e-4f);
  EXPECT_NEAR(s.y2, 0.5889f, 1e-4f);
  EXPECT_EQ(s.confidence, 0.75f);
  EXPECT_EQ(s.label, "person");

  const auto yolox = letterbox_layout(1280, 720, 640, 640, LetterboxForm::kYolox).box;
  const DetectionBox x = detection_from_center(c, 0, 0.75f, yolox, kNoLabels);
  // Without padding above, the same edge maps to 288 / 0.5 / 720 = 0.8.
  EXPECT_FLOAT_EQ(x.y1, 0.8f);
  EXPECT_NEAR(x.y2, 352.0f / 0.5f / 720.0f, 1e-6f);

  // Parts outside the picture (the grey bands) are clamped away.
  const DetectionBox edge = detection_from_center({10, 130, 40, 40}, 0, 1, standard, kNoLabels);
  // The left edge is 10 - 20 = -10 and the top edge 110 - 140 = -30 after padding is removed, so
  // both end at 0.
  EXPECT_EQ(edge.x1, 0.0f);
  EXPECT_EQ(edge.y1, 0.0f);
}

TEST(ClassLabel, PrefersTheEnginesLabelsThenCocoThenAnIndex) {
  // An index past the end of a supplied list is no error. It falls back to the COCO name, and past
  // the 80 COCO names to a text made from the index.
  const std::vector<std::string> three{"a", "b", "c"};
  const std::vector<std::string> six{"a", "b", "c", "d", "e", "f"};
  EXPECT_EQ(class_label(5, kNoLabels), "bus");
  EXPECT_EQ(class_label(85, kNoLabels), "class_85");
  EXPECT_EQ(class_label(79, kNoLabels), "toothbrush");
  EXPECT_EQ(class_label(80, kNoLabels), "class_80");
  EXPECT_EQ(class_label(5, three), "bus");
  EXPECT_EQ(class_label(1, three), "b");
  EXPECT_EQ(class_label(5, six), "f");
}

TEST(BoxIou, IntersectionOverUnion) {
  EXPECT_FLOAT_EQ(box_iou(box(0, 0, 0.5f, 0.5f, 0, 1), box(0, 0, 0.5f, 0.5f, 0, 1)), 1.0f);
  // Overlap 0.25 * 0.5 = 0.125, union 0.25 + 0.25 - 0.125 = 0.375, hence one third.
  EXPECT_FLOAT_EQ(box_iou(box(0, 0, 0.5f, 0.5f, 0, 1), box(0.25f, 0, 0.75f, 0.5f, 0, 1)),
                  1.0f / 3.0f);
  EXPECT_EQ(box_iou(box(0, 0, 0.2f, 0.2f, 0, 1), box(0.5f, 0.5f, 1, 1, 0, 1)), 0.0f);
  // Two boxes without area have a union of 0. The result must be 0 and not the NaN that 0 / 0
  // would give.
  EXPECT_EQ(box_iou(box(0.3f, 0.3f, 0.3f, 0.3f, 0, 1), box(0.3f, 0.3f, 0.3f, 0.3f, 0, 1)), 0.0f);
}

TEST(NmsPerClass, SuppressesOnlyWithinAClass) {
  // Inner box of area 9 inside an outer one of area 20 (in units of 1/1024): IoU is exactly 0.45.
  const float u = 1.0f / 32.0f;
  const DetectionBox outer = box(0, 0, 20 * u, u, 3, 0.9f, "outer");
  const DetectionBox inner = box(0, 0, 9 * u, u, 3, 0.5f, "inner");
  // Equality has to be exact, since the next check sits right on the threshold. Steps of 1/32 are
  // exact in float, so the areas bring in no rounding of their own.
  ASSERT_EQ(box_iou(outer, inner), 0.45f);

  // The weaker box is passed first, so the function has to order by confidence itself. An IoU
  // equal to the threshold already suppresses.
  const auto same = nms_per_class({inner, outer}, 0.45f);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].label, "outer");

  DetectionBox other = inner;
  other.class_id = 4;
  other.label = "other";
  DetectionBox copy = outer;
  copy.class_id = 7;
  copy.label = "copy";
  // Both other boxes overlap outer enough to be dropped, copy even completely, and survive just
  // because their classes differ.
  const auto mixed = nms_per_class({other, outer, copy}, 0.45f);
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0].label, "outer");  // highest first; equal confidences keep their order
  EXPECT_EQ(mixed[1].label, "copy");
  EXPECT_EQ(mixed[2].label, "other");

  // Slightly above the pair's IoU of 0.45, the threshold lets both boxes of one class stay.
  EXPECT_EQ(nms_per_class({inner, outer}, 0.46f).size(), 2u);
  EXPECT_TRUE(nms_per_class({}, 0.45f).empty());
}

// One YOLO output with C = 80 holding two anchors worth keeping, written in either layout.
struct YoloOutput {
  // Flat values. The shape beside them decides whether they are read field by field or anchor by
  // anchor.
  std::vector<float> data;
  std::vector<std::int64_t> shape;
};

// Plants two anchors to keep and one to drop, all other values being zero. It needs n of at least
// 3, or the planted anchors overwrite each other, and at least 3 classes, since class 2 is used.
YoloOutput yolo_output(std::size_t n, bool channels_first, std::size_t classes = kCoco) {
  const std::size_t b = 4 + classes;
  YoloOutput out{std::vector<float>(b * n, 0.0f), {}};
  out.shape = channels_first ? std::vector<std::int64_t>{1, static_cast<std::int64_t>(b),
                                                         static_cast<std::int64_t>(n)}
                             : std::vector<std::int64_t>{1, static_cast<std::int64_t>(n),
                                                         static_cast<std::int64_t>(b)};
  // Channels-first stores one field for all anchors in a run, channels-last all b fields of one
  // anchor. With n = 8400, the class 2 score of anchor 1 (k = 6) is at 6 * 8400 + 1 = 50401 or at
  // 1 * 84 + 6 = 90.
  const auto set = [&](std::size_t i, std::size_t k, float v) {
    out.data[channels_first ? k * n + i : i * b + k] = v;
  };
  const auto anchor = [&](std::size_t i, std::vector<float> box, std::size_t cls, float score) {
    for (std::size_t k = 0; k < 4; ++k) set(i, k, box[k]);
    set(i, 4 + cls, score);
  };
  anchor(1, {320, 320, 64, 64}, 2, 0.9f);
  // Placed at the very last anchor, so a loop that ends too early would lose it.
  anchor(n - 1, {100, 200, 40, 20}, 0, 0.3f);
  anchor(0, {500, 500, 10, 10}, 1, 0.2f);  // below the threshold
  return out;
}

TEST(DecodeYolo, ReadsBothLayouts) {
  const auto lb = letterbox_layout(1280, 720, 640, 640, LetterboxForm::kStandard).box;
  struct Case {
    const char* name;
    std::size_t n;
    bool channels_first;
  };
  // In the last case both dimensions equal 4 + 80, so the shape cannot tell the layouts apart and
  // the decoder has to settle on one.
  const Case cases[] = {{"[1, 84, 8400]", 8400, true},
                        {"[1, 8400, 84]", 8400, false},
                        {"[1, 84, 84] is channels-first", 84, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const YoloOutput out = yolo_output(c.n, c.channels_first);
    const auto boxes = decode_yolo(out.data, out.shape, kCoco, 0.25f, 0.45f, lb, kNoLabels);
    ASSERT_TRUE(boxes) << boxes.error();
    ASSERT_EQ(boxes->size(), 2u);
    expect_box((*boxes)[0], 0.45f, 0.41111f, 0.55f, 0.58889f);
    EXPECT_EQ((*boxes)[0].class_id, 2u);
    EXPECT_EQ((*boxes)[0].label, "car");
    EXPECT_FLOAT_EQ((*boxes)[0].confidence, 0.9f);
    // Centre (100, 200) with size 40 x 20 spans x 80 to 120 and y 190 to 210, which is 50 to 70
    // once the 140 padding rows are taken off.
    expect_box((*boxes)[1], 80.0f / 0.5f / 1280, 50.0f / 0.5f / 720, 120.0f / 0.5f / 1280,
               70.0f / 0.5f / 720);
    EXPECT_EQ((*boxes)[1].label, "person");
  }
}

TEST(DecodeYolo, PicksTheFirstOfEqualScoresAndSkipsNaN) {
  const auto lb = letterbox_layout(640, 640, 640, 640, LetterboxForm::kStandard).box;
  // Class 0 is NaN and classes 1 and 2 tie at 0.5. Comparisons with NaN are false, so a search
  // that started from the first score would never move on to a real one; the tie goes to the lower
  // index.
  std::vector<float> data{10, 10, 4, 4, NAN, 0.5f, 0.5f, 0.1f};  // one anchor, C = 4, channels-last
  const std::vector<std::int64_t> shape{1, 1, 8};
  const auto boxes = decode_yolo(data, shape, 4, 0.25f, 0.45f, lb, kNoLabels);
  ASSERT_TRUE(boxes) << boxes.error();
  ASSERT_EQ(boxes->size(), 1u);
  EXPECT_EQ((*boxes)[0].class_id, 1u);
  EXPECT_EQ((*boxes)[0].confidence, 0.5f);

  // With no classes nothing can reach a threshold.
  const std::vector<float> bare{10, 10, 4, 4};
  const std::vector<std::int64_t> bare_shape{1, 4, 1};
  // The threshold is 0 here, so the empty result comes from having no class to choose and not from
  // a score that is too low. It still counts as a success.
  const auto none = decode_yolo(bare, bare_shape, 0, 0.0f, 0.45f, lb, kNoLabels);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(DecodeYolo, RefusesOutputsThatDoNotFit) {
  const auto lb = letterbox_layout(640, 640, 640, 640, LetterboxForm::kStandard).box;
  struct Case {
    const char* name;
    std::vector<std::int64_t> shape;
    std::size_t values;
    std::string message;
  };
  // The number of dimensions, the fit with the class count and the buffer length each have their
  // own message. The last row is a single float short and must be refused before the final value
  // is read.
  const Case cases[] = {
      {"two dimensions", {84, 8400}, 84 * 8400, "YOLO 출력은 3차원이어야 합니다: [84, 8400]"},
      {"four dimensions", {1, 1, 84, 10}, 840, "YOLO 출력은 3차원이어야 합니다: [1, 1, 84, 10]"},
      {"objectness column", {1, 85, 8400}, 85 * 8400,
       "YOLO 출력 쉐이프 [1, 85, 8400] 가 클래스 수 80 (4+80=84) 와 맞지 않습니다"},
      {"short data", {1, 84, 8400}, 84 * 8400 - 1, "YOLO 출력 텐서 크기가 부족합니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> data(c.values, 0.0f);
    const auto r = decode_yolo(data, c.shape, kCoco, 0.25f, 0.45f, lb, kNoLabels);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
}

// A YOLOX output for an in_w x in_h input: every anchor empty except the ones set.
std::vector<float> yolox_rows(std::size_t n, std::size_t classes) {
  // Per anchor: four box fields, objectness, then the class scores. Zero objectness keeps
  // untouched anchors below the 0.25 threshold.
  return std::vector<float>(n * (5 + classes), 0.0f);
}

TEST(DecodeYolox, PlacesBoxesOnTheStrideGrid) {
  constexpr std::size_t kClasses = 3;
  constexpr std::size_t b = 5 + kClasses;
  const auto lb = letterbox_layout(640, 640, 640, 640, LetterboxForm::kYolox).box;
  // A 640 input has 80 * 80 cells at stride 8, then 40 * 40 at stride 16 and 20 * 20 at stride 32,
  // 8400 in all and stored in that order.
  std::vector<float> data = yolox_rows(8400, kClasses);
  // Stride 16, column 3, row 2: anchor 80*80 + 2*40 + 3.
  float* row = data.data() + (6400 + 2 * 40 + 3) * b;
  // The first two fields are offsets inside the cell, the next two logarithms of the size in
  // strides: exp(log 2) * 16 = 32 wide and exp(log 4) * 16 = 64 high. Objectness and three class
  // scores follow.
  const float fields[] = {0.5f, 0.5f, std::log(2.0f), std::log(4.0f), 0.9f, 0.1f, 0.1f, 0.8f};
  std::copy(std::begin(fields), std::end(fields), row);
  // Objectness high but class score too weak: 0.9 * 0.2 < 0.25.
  float* weak = data.data() + 5 * b;
  weak[4] = 0.9f;
  weak[5] = 0.2f;
  // Class score high but objectness below the threshold.
  float* hidden = data.data() + 7 * b;
  hidden[4] = 0.2f;
  hidden[6] = 1.0f;

  const std::vector<std::int64_t> shape{1, 8400, b};
  const auto boxes = decode_yolox(data, shape, kClasses, 0.25f, 0.45f, lb, kNoLabels);
  ASSERT_TRUE(boxes) << boxes.error();
  ASSERT_EQ(boxes->size(), 1u);
  const DetectionBox& d = (*boxes)[0];
  // Centre (3.5 * 16, 2.5 * 16) = (56, 40), size 32 x 64.
  expect_box(d, 40.0f / 640, 8.0f / 640, 72.0f / 640, 72.0f / 640);
  EXPECT_EQ(d.class_id, 2u);
  EXPECT_FLOAT_EQ(d.confidence, 0.9f * 0.8f);
  // The model has three classes, but no labels were supplied, so index 2 takes its COCO name.
  EXPECT_EQ(d.label, "car");
}

TEST(DecodeYolox, GridSizeFollowsTheInput) {
  struct Case {
    const char* name;
    std::uint32_t in_w, in_h;
    std::int64_t n;
    bool ok;
  };
  // The count is the sum over strides 8, 16 and 32. For 416 x 416 it is 52 * 52 + 26 * 26 + 13 *
  // 13 = 3549, for 640 x 480 it is 4800 + 1200 + 300 = 6300.
  const Case cases[] = {{"640 x 640", 640, 640, 8400, true},
                        {"416 x 416", 416, 416, 3549, true},
                        {"640 x 480", 640, 480, 6300, true},
                        {"416 grid against 640 output", 416, 416, 8400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows are zero, so no box is ever mapped and the outcome depends on the grid count alone.
    Letterbox lb;
    lb.in_w = c.in_w;
    lb.in_h = c.in_h;
    lb.orig_w = static_cast<float>(c.in_w);
    lb.orig_h = static_cast<float>(c.in_h);
    const std::vector<float> data = yolox_rows(static_cast<std::size_t>(c.n), 80);
    const std::vector<std::int64_t> shape{1, c.n, 85};
    const auto r = decode_yolox(data, shape, 80, 0.25f, 0.45f, lb, kNoLabels);
    EXPECT_EQ(static_cast<bool>(r), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), "YOLOX 격자 수 3549 가 출력 8400 와 맞지 않습니다 (입력 416x416)");
    }
  }
}

TEST(DecodeYolox, RefusesOutputsThatDoNotFit) {
  Letterbox lb;
  lb.in_w = 416;
  lb.in_h = 416;
  struct Case {
    const char* name;
    std::vector<std::int64_t> shape;
    std::size_t values;
    std::string message;
  };
  // This decoder accepts just [1, n, 5 + C]. A transposed or two-dimensional output gets the class
  // count message, and a buffer one float short is reported through the grid message.
  const Case cases[] = {
      {"YOLO layout", {1, 84, 3549}, 84 * 3549,
       "YOLOX 출력 쉐이프 [1, 84, 3549] 가 클래스 수 80 (5+80=85) 와 맞지 않습니다"},
      {"two dimensions", {3549, 85}, 85 * 3549,
       "YOLOX 출력 쉐이프 [3549, 85] 가 클래스 수 80 (5+80=85) 와 맞지 않습니다"},
      {"short data", {1, 3549, 85}, 85 * 3549 - 1,
       "YOLOX 격자 수 3549 가 출력 3549 와 맞지 않습니다 (입력 416x416)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> data(c.values, 0.0f);
    const auto r = decode_yolox(data, c.shape, kCoco, 0.25f, 0.45f, lb, kNoLabels);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(FineTiles, FourCornerTilesOfSixTenths) {
  // No tiles are made when a tile side would fall under 64: here both sides do, in the next line
  // just the height.
  EXPECT_TRUE(fine_tiles(100, 80).empty());  // 61 x 48
  EXPECT_TRUE(fine_tiles(1000, 104).empty());  // 600 x 63
  struct Case {
    std::uint32_t w, h, tw, th, right, bottom;
  };
  // Sides are rounded up from 0.6f times the picture, and 0.6f is slightly more than 0.6, so 720
  // gives 433 and not 432, while 1280 gives 768.
  const Case cases[] = {{1920, 1080, 1152, 648, 768, 432},
                        {1280, 720, 768, 433, 512, 287},
                        {107, 107, 65, 65, 42, 42},
                        {1000, 105, 600, 64, 400, 41}};  // 0.6f * 105 lies just above 63
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const auto tiles = fine_tiles(c.w, c.h);
    ASSERT_EQ(tiles.size(), 4u);
    // Order is top-left, top-right, bottom-left, bottom-right. The far tiles end at the picture's
    // edge, so they start at w - tw, for example 1280 - 768 = 512, and overlap the near ones in
    // the middle.
    const std::uint32_t xs[] = {0, c.right, 0, c.right};
    const std::uint32_t ys[] = {0, 0, c.bottom, c.bottom};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(tiles[i].x, xs[i]);
      EXPECT_EQ(tiles[i].y, ys[i]);
      EXPECT_EQ(tiles[i].w, c.tw);
      EXPECT_EQ(tiles[i].h, c.th);
    }
  }
}

TEST(MergeTileDetections, AddsOnlyNewBoxesCutByNoInnerEdge) {
  const auto tiles = fine_tiles(1000, 1000);  // 600 x 600 at 0 and 400
  ASSERT_EQ(tiles.size(), 4u);
  const std::vector<DetectionBox> whole{box(0.1f, 0.1f, 0.2f, 0.2f, 0, 0.5f, "whole-a"),
                                        box(0.7f, 0.7f, 0.9f, 0.9f, 1, 0.4f, "whole-b")};
  std::vector<TileBoxes> found(4);
  // Boxes are fractions of their own tile, so the merge needs the tile beside them to map them
  // back: x becomes (tile x + x * 600) / 1000.
  for (std::size_t i = 0; i < 4; ++i) found[i].tile = tiles[i];
  // Top-left tile: its right edge is inside the picture, so a box reaching x2 0.995 is cut.
  found[0].boxes.push_back(box(0.5f, 0.4f, 0.995f, 0.5f, 0, 0.99f, "cut"));
  // The same object as whole-a, found again (IoU 1 after mapping).
  found[0].boxes.push_back(box(0.1f / 0.6f, 0.1f / 0.6f, 0.2f / 0.6f, 0.2f / 0.6f, 0, 0.3f, "again"));
  // Top-right tile: its right edge is the picture's, so x2 0.995 stays.
  found[1].boxes.push_back(box(0.5f, 0.5f, 0.995f, 0.6f, 0, 0.95f, "right-edge"));
  // A strong person only the tile sees; mapped to x 0.1..0.16, y 0.46..0.52.
  found[2].boxes.push_back(box(0.1f, 0.1f, 0.2f, 0.2f, 0, 0.97f, "tile-only"));
  // Lies mostly inside whole-b (class 1): contained, so dropped.
  found[3].boxes.push_back(box(0.5f, 0.5f, 0.8f, 0.8f, 1, 0.9f, "inside-b"));
  // Same place as inside-b but another class: kept.
  found[3].boxes.push_back(box(0.5f, 0.5f, 0.8f, 0.8f, 2, 0.2f, "other-class"));
  // Bottom-right tile: its top edge is inside the picture.
  found[3].boxes.push_back(box(0.3f, 0.005f, 0.4f, 0.2f, 3, 0.8f, "cut-top"));

  const auto merged = merge_tile_detections(whole, found, 1000, 1000, 0.45f);
  std::vector<std::string> labels;
  for (const auto& b : merged) labels.push_back(b.label);
  // Whole-picture boxes lead in their given order, even the one at 0.4. Accepted tile boxes follow
  // by falling confidence: 0.97, 0.95, 0.2.
  const std::vector<std::string> expected{"whole-a", "whole-b", "tile-only", "right-edge",
                                          "other-class"};
  EXPECT_EQ(labels, expected);
  // This tile starts at (0, 400), so x is 0.1 * 600 / 1000 = 0.06 and y is (400 + 60) / 1000 =
  // 0.46.
  expect_box(merged[2], 0.06f, 0.46f, 0.12f, 0.52f);
  // This one starts at (400, 0): (400 + 300) / 1000 = 0.7 and (400 + 597) / 1000 = 0.997.
  expect_box(merged[3], 0.7f, 0.3f, 0.997f, 0.36f);
  EXPECT_EQ(merged[2].confidence, 0.97f);
}

TEST(MergeTileDetections, TileBoxesAreCheckedAgainstEarlierTileBoxes) {
  const auto tiles = fine_tiles(1000, 1000);
  std::vector<TileBoxes> found(2);
  found[0].tile = tiles[0];
  found[1].tile = tiles[1];
  // One object in the overlap (x 450..550 of the picture), seen by both upper tiles.
  found[0].boxes.push_back(box(0.75f, 0.2f, 550.0f / 600, 0.3f, 0, 0.6f, "left-view"));
  // 400 + 50 = 450 and 400 + 150 = 550, the same columns as the left view. The stronger view sits
  // in the later tile, so candidates from all tiles must be ranked together before they are
  // compared.
  found[1].boxes.push_back(box(50.0f / 600, 0.2f, 150.0f / 600, 0.3f, 0, 0.8f, "right-view"));
  const auto merged = merge_tile_detections({}, found, 1000, 1000, 0.45f);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].label, "right-view");
}

TEST(FittedLetterbox, PadsOnlyToTheNextGridLine) {
  struct Case {
    const char* name;
    std::uint32_t w, h, side;
    std::uint32_t rw, rh, in_w, in_h;
    float pad_x, pad_y;
  };
  // The longer side is scaled to the limit, and each side of the input is then rounded up to a
  // multiple of 32. 1080 rows become 360, the input gets 384, and half of the 24 spare rows is 12.
  // With 107 rows the input is 128, and half of 21 is cut to 10.
  const Case cases[] = {
      {"4:3 photo at 640", 4000, 3000, 640, 640, 480, 640, 480, 0, 0},
      {"3:4 photo at 384", 3000, 4000, 384, 288, 384, 288, 384, 0, 0},
      {"16:9 at 640 pads to 384 rows", 1920, 1080, 640, 640, 360, 640, 384, 0, 12},
      {"odd width pads left by half, rounded down", 1000, 333, 320, 320, 107, 320, 128, 0, 10},
      {"small picture grows", 100, 50, 320, 320, 160, 320, 160, 0, 0},
      {"sliver keeps one grid row", 4000, 1, 320, 320, 1, 320, 32, 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LetterboxLayout l = fitted_letterbox_layout(c.w, c.h, c.side, c.side);
    EXPECT_EQ(l.resized_w, c.rw);
    EXPECT_EQ(l.resized_h, c.rh);
    // The input may be smaller than the limit that was asked for, so later steps have to take its
    // size from the layout.
    EXPECT_EQ(l.box.in_w, c.in_w);
    EXPECT_EQ(l.box.in_h, c.in_h);
    EXPECT_EQ(l.box.pad_x, c.pad_x);
    EXPECT_EQ(l.box.pad_y, c.pad_y);
    EXPECT_FLOAT_EQ(l.box.scale, static_cast<float>(c.side) / static_cast<float>(std::max(c.w, c.h)));
  }
}

// Raw heads of a 64 x 32 input with C classes: for strides 8, 16, 32 a box head of 64 bins per cell
// (all equal, so every side would be 7.5 cells) and a class head of logits -10.
struct Heads {
  // Two entries per stride, the box head at 2 * level and the class head at 2 * level + 1. The
  // shapes run in parallel.
  std::vector<std::vector<float>> data;
  std::vector<std::vector<std::int64_t>> shapes;
  // Wider than high, so swapped rows and columns show up. The grids are 4 x 8, 2 x 4 and 1 x 2
  // cells.
  static constexpr std::uint32_t kW = 64, kH = 32;

  explicit Heads(std::size_t classes) {
    for (const std::int64_t s : {8, 16, 32}) {
      const std::int64_t rows = kH / s, cols = kW / s;
      // 64 channels are 4 sides of 16 bins each.
      data.emplace_back(static_cast<std::size_t>(64 * rows * cols), 0.0f);
      shapes.push_back({1, 64, rows, cols});
      data.emplace_back(static_cast<std::size_t>(classes) * rows * cols, -10.0f);
      shapes.push_back({1, static_cast<std::int64_t>(classes), rows, cols});
    }
  }
  std::size_t cells(std::size_t level) const { return data[2 * level].size() / 64; }
  // Sets cell `i` of `level` to class `cls` at `logit`, with its sides sharply at the given bins.
  void cell(std::size_t level, std::size_t i, std::size_t cls, float logit, std::array<int, 4> sides) {
    // Values are stored channel by channel, so class cls of cell i lies cls whole grids further
    // on.
    data[2 * level + 1][cls * cells(level) + i] = logit;
    for (std::size_t side = 0; side < 4; ++side) {
      // Against 15 bins at 0, a value of 40 takes practically all the softmax weight, so the
      // expected distance equals the chosen bin.
      data[2 * level][(side * 16 + static_cast<std::size_t>(sides[side])) * cells(level) + i] = 40.0f;
    }
  }
  // Keeps the order of data, which is the order the decoder pairs them in: a box head, then its
  // class head, for each stride.
  std::vector<HeadOutput> views() const {
    std::vector<HeadOutput> v;
    for (std::size_t k = 0; k < data.size(); ++k) v.push_back(HeadOutput{data[k], shapes[k]});
    return v;
  }
};

TEST(DecodeYoloHeads, KeepsCellsAboveTheThresholdWithTheirExpectedSides) {
  Heads heads(4);
  // Stride 16, column 2, row 0 (cell 2): 1 cell left, 0 up, 1 right, 1 down of its centre (40, 8).
  heads.cell(1, 2, 3, 2.0f, {1, 0, 1, 1});
  // Just below the 0.25 threshold (logit -1.0986) and well below it.
  heads.cell(0, 5, 1, -1.11f, {1, 1, 1, 1});
  heads.cell(2, 1, 0, -4.0f, {1, 1, 1, 1});
  // Just above it, at stride 8, the bins spread evenly: every side 7.5 cells.
  heads.data[1][2 * heads.cells(0) + 9] = -1.09f;

  // Picture and input have the same size, so scale is 1 without padding and the expected boxes
  // follow from the cells alone.
  const auto lb = letterbox_layout(Heads::kW, Heads::kH, Heads::kW, Heads::kH, LetterboxForm::kStandard).box;
  const std::vector<HeadOutput> views = heads.views();
  const auto boxes = decode_yolo_heads(views, 4, 0.25f, 0.45f, lb, kNoLabels);
  ASSERT_TRUE(boxes) << boxes.error();
  ASSERT_EQ(boxes->size(), 2u);
  EXPECT_EQ((*boxes)[0].label, "motorcycle");
  EXPECT_NEAR((*boxes)[0].confidence, 1.0f / (1.0f + std::exp(-2.0f)), 1e-6f);
  // From centre (40, 8) at stride 16, one cell left and right gives x 24 to 56, none up and one
  // down gives y 8 to 24.
  expect_box((*boxes)[0], 24.0f / 64, 8.0f / 32, 56.0f / 64, 24.0f / 32);
  EXPECT_EQ((*boxes)[1].label, "car");
  // The sigmoid of -1.09 is 1 / (1 + 2.974) = 0.2516, a hair above the threshold.
  EXPECT_NEAR((*boxes)[1].confidence, 0.2516f, 1e-4f);
  // Cell 9 of the 8 x 4 grid: column 1, row 1, centre (12, 12); 60 pixels each way, clamped.
  expect_box((*boxes)[1], 0.0f, 0.0f, 1.0f, 1.0f);
}

TEST(DecodeYoloHeads, RefusesHeadsThatDoNotFitTheInput) {
  const auto lb = letterbox_layout(Heads::kW, Heads::kH, Heads::kW, Heads::kH, LetterboxForm::kStandard).box;
  const Heads good(4);
  struct Case {
    const char* name;
    std::size_t classes;
    std::function<void(std::vector<HeadOutput>&)> spoil;
    std::string message;
  };
  // Stride 8 on a 64 x 32 input calls for 4 rows of 8 columns, so 7 columns cannot fit.
  const std::vector<std::int64_t> wrong_grid{1, 64, 4, 7};
  const std::vector<float> short_data(10, 0.0f);
  // Three strides need six outputs, so five are refused by count. Otherwise the message quotes the
  // first pair that does not fit. With short data that is the stride 16 pair, as v[3] is its class
  // head and holds 10 values in place of 4 * 2 * 4 = 32.
  const Case cases[] = {
      {"one head missing", 4, [](auto& v) { v.pop_back(); }, "YOLO 헤드 출력은 보폭마다 상자와 클래스 두 개여야 합니다: 5개"},
      {"class count", 3, [](auto&) {},
       "YOLO 헤드 출력 쉐이프 [1, 64, 4, 8], [1, 4, 4, 8] 가 클래스 수 3 와 입력 64x32 에 맞지 않습니다"},
      {"grid off the input", 4, [&](auto& v) { v[0].shape = wrong_grid; },
       "YOLO 헤드 출력 쉐이프 [1, 64, 4, 7], [1, 4, 4, 8] 가 클래스 수 4 와 입력 64x32 에 맞지 않습니다"},
      {"short data", 4, [&](auto& v) { v[3].data = short_data; },
       "YOLO 헤드 출력 쉐이프 [1, 64, 2, 4], [1, 4, 2, 4] 가 클래스 수 4 와 입력 64x32 에 맞지 않습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils its own list of views and leaves the shared heads as they were.
    std::vector<HeadOutput> views = good.views();
    c.spoil(views);
    const auto r = decode_yolo_heads(views, c.classes, 0.25f, 0.45f, lb, kNoLabels);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
}

}  // namespace
}  // namespace velmora::engine
