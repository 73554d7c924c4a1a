#include "engine/text_detection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fixture_models.hpp"

namespace velmora::engine {
namespace {

using testing::fixture_session;
using testing::solid;

TEST(DetectionSize, ReducesToTheShortSideWithinTheLongSideLimits) {
  struct Case {
    std::uint32_t w, h, wd, hd;
    float s;
  };
  const Case cases[] = {
      {1000, 800, 960, 768, 0.96f},
      {500, 300, 512, 288, 1.0f},
      {6000, 1000, 3840, 640, 0.64f},
      {20, 10, 32, 32, 1.0f},
      {2000, 2500, 768, 960, 0.384f},  // the long side kept at 960
      {1000, 3000, 640, 1920, 0.64f},  // the short side brought to 640
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const DetectionSize d = detection_size(c.w, c.h);
    EXPECT_EQ(d.width, c.wd);
    EXPECT_EQ(d.height, c.hd);
    EXPECT_FLOAT_EQ(d.scale, c.s);
  }
}

// A map of `w` x `h` zeros with blocks of one value.
struct Block {
  std::uint32_t x, y, w, h;
  float value = 1.0f;
};

std::vector<float> map_with(std::uint32_t w, std::uint32_t h, const std::vector<Block>& blocks) {
  std::vector<float> map(std::size_t{w} * h, 0.0f);
  for (const Block& b : blocks) {
    for (std::uint32_t y = b.y; y < b.y + b.h; ++y) {
      for (std::uint32_t x = b.x; x < b.x + b.w; ++x) map[std::size_t{y} * w + x] = b.value;
    }
  }
  return map;
}

TEST(DbTextBoxes, KeepsRegionsLargeAndStrongEnough) {
  const DbParams defaults;
  struct Case {
    std::string name;
    std::vector<Block> blocks;
    DbParams params;
    std::size_t boxes;
  };
  const std::vector<Case> cases = {
      {"three pixels on a diagonal", {{2, 2, 1, 1}, {3, 3, 1, 1}, {4, 4, 1, 1}}, defaults, 0},
      {"two by two", {{5, 5, 2, 2}}, defaults, 0},
      {"three by three", {{5, 5, 3, 3}}, defaults, 1},
      {"eight-connected L of five", {{2, 2, 1, 3}, {3, 4, 2, 1}}, {0.3f, 0.5f, 1.5f}, 1},
      {"value equal to det_threshold is background", {{5, 5, 3, 3, 0.3f}}, {0.3f, 0.2f, 1.5f}, 0},
      {"mean equal to box_threshold is kept", {{5, 5, 3, 3, 0.75f}}, {0.3f, 0.75f, 1.5f}, 1},
      {"mean just below box_threshold is dropped", {{5, 5, 3, 3, 0.75f}}, {0.3f, 0.7500001f, 1.5f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> map = map_with(16, 16, c.blocks);
    EXPECT_EQ(db_text_boxes(map, 16, 16, 16.0f, 16.0f, c.params).size(), c.boxes);
  }
}

TEST(DbTextBoxes, GrowsByAreaOverPerimeterAndScalesToThePicture) {
  // A 3x3 block grows by 9 * 1.5 / 12 = 1.125 on each side: 5.25 map pixels, here twice that.
  const std::vector<float> map = map_with(16, 16, {{4, 6, 3, 3}});
  const auto boxes = db_text_boxes(map, 16, 16, 32.0f, 32.0f, DbParams{});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FLOAT_EQ(boxes[0].x1, 2.0f * 2.875f);
  EXPECT_FLOAT_EQ(boxes[0].y1, 2.0f * 4.875f);
  EXPECT_FLOAT_EQ(boxes[0].x2, 2.0f * 8.125f);
  EXPECT_FLOAT_EQ(boxes[0].y2, 2.0f * 10.125f);
  EXPECT_FLOAT_EQ(boxes[0].x2 - boxes[0].x1, 2.0f * 5.25f);
  EXPECT_FLOAT_EQ(boxes[0].score, 1.0f);

  // The mean counts every pixel of the rectangle, the holes of a ring too.
  std::vector<float> ring = map_with(16, 16, {{4, 4, 3, 3}});
  ring[5 * 16 + 5] = 0.0f;
  const auto holed = db_text_boxes(ring, 16, 16, 16.0f, 16.0f, DbParams{0.3f, 0.0f, 1.5f});
  ASSERT_EQ(holed.size(), 1u);
  EXPECT_FLOAT_EQ(holed[0].score, 8.0f / 9.0f);
}

TEST(DbTextBoxes, ClampsBoxesAtThePictureEdges) {
  const std::vector<float> map = map_with(10, 10, {{0, 0, 3, 3}, {7, 7, 3, 3}});
  const auto boxes = db_text_boxes(map, 10, 10, 100.0f, 50.0f, DbParams{});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].x1, 0.0f);
  EXPECT_EQ(boxes[0].y1, 0.0f);
  EXPECT_FLOAT_EQ(boxes[0].x2, 10.0f * 4.125f);
  EXPECT_EQ(boxes[1].x2, 100.0f);
  EXPECT_EQ(boxes[1].y2, 50.0f);
}

TEST(DbTextBoxes, OrdersByTopThenLeftWithinHalfABoxHeight) {
  // 3 x 3 blocks grow to 5.25 map pixels (= picture pixels here): tops less than 2.625 apart share a row.
  struct Case {
    std::uint32_t right_top, left_top;  // rows of the two blocks
    bool left_first;
  };
  const Case cases[] = {{20, 22, true}, {20, 23, false}, {22, 20, true}, {23, 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "right at " << c.right_top << ", left at " << c.left_top);
    const std::vector<float> map = map_with(80, 60, {{50, c.right_top, 3, 3}, {10, c.left_top, 3, 3}});
    const auto boxes = db_text_boxes(map, 80, 60, 80.0f, 60.0f, DbParams{});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].x1 < boxes[1].x1, c.left_first);
  }
}

TEST(DbTextBoxes, ATableKeepsItsCellOrderAtAnyPictureSize) {
  // Four cells a row, three rows; within a row the tops scatter by up to two map pixels, as
  // detection maps do. Detection reads a 300 dpi A4 page at 672 x 960 and an 8000 x 6000 scan at
  // 960 x 720, so one map pixel is 3.7 picture pixels on the first and 8.3 on the second.
  struct Size {
    const char* name;
    std::uint32_t map_w, map_h;
    float pic_w, pic_h;
  };
  const Size sizes[] = {{"300 dpi", 672, 960, 2480.0f, 3508.0f}, {"8000 x 6000", 960, 720, 8000.0f, 6000.0f}};
  constexpr std::uint32_t kJitter[] = {2, 0, 1, 2};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.name);
    std::vector<Block> cells;
    for (std::uint32_t row = 0; row < 3; ++row) {
      for (std::uint32_t col = 0; col < 4; ++col) cells.push_back({40 + 120 * col, 100 + 20 * row + kJitter[col], 60, 6});
    }
    const std::vector<float> map = map_with(size.map_w, size.map_h, cells);
    const auto boxes = db_text_boxes(map, size.map_w, size.map_h, size.pic_w, size.pic_h, DbParams{});
    ASSERT_EQ(boxes.size(), cells.size());
    const float sx = size.pic_w / static_cast<float>(size.map_w);
    const float sy = size.pic_h / static_cast<float>(size.map_h);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // Box i is cell i: its centre lies on that cell's block.
      const Block& cell = cells[i];
      EXPECT_NEAR((boxes[i].x1 + boxes[i].x2) / 2.0f / sx, static_cast<float>(cell.x) + 30.0f, 1.0f) << i;
      EXPECT_NEAR((boxes[i].y1 + boxes[i].y2) / 2.0f / sy, static_cast<float>(cell.y) + 3.0f, 1.0f) << i;
    }
  }
}

// A line of `length` x `thickness` map pixels of `value` turned by `degrees` about (cx, cy): the
// pixels whose centres fall inside it.
std::vector<float> tilted_line(std::uint32_t w, std::uint32_t h, float cx, float cy, float length, float thickness,
                               float degrees, float value = 1.0f) {
  std::vector<float> map(std::size_t{w} * h, 0.0f);
  const float a = degrees * 3.14159265f / 180.0f;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float dy = static_cast<float>(y) + 0.5f - cy;
      const float u = dx * std::cos(a) + dy * std::sin(a);
      const float v = -dx * std::sin(a) + dy * std::cos(a);
      if (std::fabs(u) <= length / 2 && std::fabs(v) <= thickness / 2) map[std::size_t{y} * w + x] = value;
    }
  }
  return map;
}

TEST(DbTextBoxes, ScoresATiltedLineOverItsOwnTurnedRectangle) {
  // A 60 x 8 line filled with 0.9 turned by 15 degrees fills a third of its upright box (a mean
  // near 0.3, under the 0.6 a box needs); over its own rectangle, whose staircase edges it does
  // not fill, its mean stays above 0.7 at every roll up to 15 degrees.
  for (const float degrees : {0.0f, 4.0f, 8.0f, 15.0f, -12.0f}) {
    SCOPED_TRACE(degrees);
    const std::vector<float> map = tilted_line(100, 60, 50.0f, 30.0f, 60.0f, 8.0f, degrees, 0.9f);
    const auto boxes = db_text_boxes(map, 100, 60, 200.0f, 120.0f, DbParams{});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_GT(boxes[0].score, 0.7f);
    // The corners lean with the line, top-left first, in picture pixels (twice the map's).
    const auto& c = boxes[0].corners;
    const float lean = std::atan2(c[1].y - c[0].y, c[1].x - c[0].x) * 180.0f / 3.14159265f;
    EXPECT_NEAR(lean, degrees, 2.0f);
    EXPECT_LT(c[0].x, c[1].x);
    EXPECT_LT(c[0].y, c[3].y);
    // The upright box still holds the whole line.
    EXPECT_LE(boxes[0].x1, std::min(c[0].x, c[3].x) + 0.5f);
    EXPECT_GE(boxes[0].y2, std::max(c[2].y, c[3].y) - 0.5f);
  }
}

TEST(DbTextBoxes, AnUprightRegionKeepsItsUprightRectangle) {
  // A ragged upright line (one end a pixel lower) would lean its tightest rectangle a little: its
  // score and corners stay those of the upright box.
  std::vector<float> map = map_with(40, 20, {{5, 5, 30, 6, 0.7f}, {30, 11, 5, 1, 0.7f}});
  const auto boxes = db_text_boxes(map, 40, 20, 40.0f, 20.0f, DbParams{});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].score, 0.7f * (30.0f * 6 + 5) / (30.0f * 7), 1e-5f);
  EXPECT_FLOAT_EQ(boxes[0].corners[0].x, boxes[0].x1);
  EXPECT_FLOAT_EQ(boxes[0].corners[0].y, boxes[0].y1);
  EXPECT_FLOAT_EQ(boxes[0].corners[2].x, boxes[0].x2);
  EXPECT_FLOAT_EQ(boxes[0].corners[2].y, boxes[0].y2);
}

TEST(DbTextBoxes, ShortMapsAndEmptySizesGiveNoBoxes) {
  const std::vector<float> map = map_with(8, 8, {{2, 2, 4, 4}});
  ASSERT_EQ(db_text_boxes(map, 8, 8, 8.0f, 8.0f, DbParams{}).size(), 1u);
  const std::vector<float> shorter(map.begin(), map.end() - 1);
  EXPECT_TRUE(db_text_boxes(shorter, 8, 8, 8.0f, 8.0f, DbParams{}).empty());
  EXPECT_TRUE(db_text_boxes(map, 0, 8, 8.0f, 8.0f, DbParams{}).empty());
  EXPECT_TRUE(db_text_boxes(map, 8, 0, 8.0f, 8.0f, DbParams{}).empty());
  EXPECT_TRUE(db_text_boxes({}, 0, 0, 8.0f, 8.0f, DbParams{}).empty());
}

// A page standing on its head is read from the detection of the page as it stands: its boxes turned
// by 180 must cover the same text on the turned picture, read top-left first, in reading order.
TEST(HalfTurnBoxes, TurnsEdgesAndCornersAboutTheCentreAndOrdersTheTurnedPage) {
  const auto upright = [](float x1, float y1, float x2, float y2) {
    return TextBox{x1, y1, x2, y2, 0.9f, {TextPoint{x1, y1}, TextPoint{x2, y1}, TextPoint{x2, y2}, TextPoint{x1, y2}}};
  };
  // A 100 x 50 picture: a title, then one row of two cells; a line tilted through its corners.
  TextBox tilted = upright(10, 40, 90, 48);
  tilted.corners = {TextPoint{10, 41}, TextPoint{90, 39}, TextPoint{90, 47}, TextPoint{10, 49}};
  const std::vector<TextBox> boxes{upright(10, 2, 90, 10), upright(5, 20, 45, 30), upright(55, 21, 95, 31), tilted};
  const std::vector<TextBox> turned = half_turn_boxes(boxes, 100.0f, 50.0f);
  ASSERT_EQ(turned.size(), 4u);
  const struct {
    std::size_t at;  // index in the turned reading order
    float x1, y1, x2, y2;
    TextPoint top_left, bottom_right;
  } kCases[] = {
      {0, 10, 2, 90, 10, {10, 3}, {90, 9}},  // the tilted bottom line, now on top
      {1, 5, 19, 45, 29, {5, 19}, {45, 29}},   // the right cell of the row, now on the left
      {2, 55, 20, 95, 30, {55, 20}, {95, 30}},
      {3, 10, 40, 90, 48, {10, 40}, {90, 48}},  // the title, now at the bottom
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.at);
    const TextBox& b = turned[c.at];
    EXPECT_FLOAT_EQ(b.x1, c.x1);
    EXPECT_FLOAT_EQ(b.y1, c.y1);
    EXPECT_FLOAT_EQ(b.x2, c.x2);
    EXPECT_FLOAT_EQ(b.y2, c.y2);
    EXPECT_FLOAT_EQ(b.corners[0].x, c.top_left.x);
    EXPECT_FLOAT_EQ(b.corners[0].y, c.top_left.y);
    EXPECT_FLOAT_EQ(b.corners[2].x, c.bottom_right.x);
    EXPECT_FLOAT_EQ(b.corners[2].y, c.bottom_right.y);
    EXPECT_FLOAT_EQ(b.score, 0.9f);
  }
  // Turned twice, the page is back as it was found.
  const std::vector<TextBox> back = half_turn_boxes(turned, 100.0f, 50.0f);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_FLOAT_EQ(back[i].x1, boxes[i].x1) << i;
    EXPECT_FLOAT_EQ(back[i].y1, boxes[i].y1) << i;
    EXPECT_FLOAT_EQ(back[i].corners[1].x, boxes[i].corners[1].x) << i;
    EXPECT_FLOAT_EQ(back[i].corners[1].y, boxes[i].corners[1].y) << i;
  }
}

TEST(DbParams, EachCardKeyDefaultsOnItsOwn) {
  PostprocessSpec spec;
  spec.box_threshold = 0.5f;
  const DbParams p = DbParams::from_card(spec);
  EXPECT_EQ(p.det_threshold, 0.3f);
  EXPECT_EQ(p.box_threshold, 0.5f);
  EXPECT_EQ(p.unclip_ratio, 1.5f);
}

OnnxEngine detector_engine(const std::string& file, PostprocessSpec postprocess = {}) {
  OnnxEngine engine;
  engine.card.model_id = "fixture_ocr";
  engine.card.category = ModelCategory::Ocr;
  engine.card.postprocess = std::move(postprocess);
  engine.det_session = fixture_session(file);
  return engine;
}

TEST(DetectTextBoxes, FillsPlaneZeroWithBlue) {
  // The probe passes plane 0 through as the map; with both thresholds below it the whole map is
  // one box whose score is plane 0's value.
  PostprocessSpec spec;
  spec.det_threshold = 1.0f;
  spec.box_threshold = 1.0f;
  const OnnxEngine probe = detector_engine("det_probe.onnx", spec);
  ASSERT_TRUE(probe.det_session);
  const image::Image picture = solid(20, 10, image::PixelFormat::Rgb8, {100, 10, 200, 0});
  const auto found = detect_text_boxes(probe, picture.view());
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(found->scale, 1.0f);
  ASSERT_EQ(found->boxes.size(), 1u);
  EXPECT_NEAR(found->boxes[0].score, (200.0f / 255.0f - 0.485f) / 0.229f, 1e-4f);
  EXPECT_EQ(found->boxes[0].x1, 0.0f);
  EXPECT_EQ(found->boxes[0].y1, 0.0f);
  EXPECT_EQ(found->boxes[0].x2, 20.0f);
  EXPECT_EQ(found->boxes[0].y2, 10.0f);
}

TEST(DetectTextBoxes, FindsDarkBlocksInPicturePixels) {
  const OnnxEngine db = detector_engine("db_stub.onnx");
  ASSERT_TRUE(db.det_session);
  // 1000 x 800 is detected at 960 x 768; the boxes come back in the picture's own pixels.
  auto picture = solid(1000, 800, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  for (std::uint32_t y = 400; y < 430; ++y) std::fill(picture.row(y) + 100 * 3, picture.row(y) + 700 * 3, 0);
  for (std::uint32_t y = 100; y < 130; ++y) std::fill(picture.row(y) + 500 * 3, picture.row(y) + 900 * 3, 0);
  const auto found = detect_text_boxes(db, picture.view());
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_FLOAT_EQ(found->scale, 0.96f);
  ASSERT_EQ(found->boxes.size(), 2u);
  const TextBox& top = found->boxes[0];
  EXPECT_LT(top.x1, 500.0f);
  EXPECT_GT(top.x2, 900.0f);
  EXPECT_LT(top.y1, 100.0f);
  EXPECT_GT(top.y2, 130.0f);
  EXPECT_GT(top.score, 0.9f);
  EXPECT_LT(found->boxes[1].x1, 100.0f);
  EXPECT_GT(found->boxes[1].y1, 130.0f);
}

TEST(DetectTextBoxes, Errors) {
  OnnxEngine classifier;
  classifier.card.category = ModelCategory::Classification;
  const image::Image picture = solid(480, 640, image::PixelFormat::Rgb8, {1, 2, 3, 0});
  const auto missing = detect_text_boxes(classifier, picture.view());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, EngineErrorKind::Config);
  EXPECT_EQ(missing.error().display(), "설정 오류: 텍스트 검출 모델이 로드되지 않았습니다");

  const OnnxEngine flat = detector_engine("det_3d.onnx");
  ASSERT_TRUE(flat.det_session);
  const auto shape = detect_text_boxes(flat, picture.view());
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.error().kind, EngineErrorKind::Inference);
  EXPECT_EQ(shape.error().message, "검출 출력 쉐이프 오류: [1, 640, 480]");
}

}  // namespace
}  // namespace velmora::engine
