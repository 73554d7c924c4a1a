/*
 * Checks how detector boxes become one focus point, through focus_from_boxes on hand-made boxes.
 * The point is the mean of the box centres, each weighted by its confidence times the square root
 * of its area. Boxes with certain labels, too little confidence, too much area or no proper extent
 * take no part, and with none left the result is empty.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cutout/focus_math.hpp"
#include "records/records.hpp"

namespace velmora::cutout::detail {
namespace {

// A box of the given centre and size, as fractions of the picture.
records::DetectionBox box(float cx, float cy, float w, float h, float confidence,
                         std::string label = "cup") {
  records::DetectionBox b;
  b.x1 = cx - w / 2;
  b.y1 = cy - h / 2;
  b.x2 = cx + w / 2;
  b.y2 = cy + h / 2;
  b.label = std::move(label);
  b.confidence = confidence;
  return b;
}

TEST(BoxFocus, WeighsLargeConfidentBoxesMore) {
  // Areas 0.25 and 0.04 at confidence 0.9: weights 0.45 and 0.18.
  const std::vector<records::DetectionBox> boxes = {box(0.3f, 0.5f, 0.5f, 0.5f, 0.9f),
                                                   box(0.8f, 0.5f, 0.2f, 0.2f, 0.9f)};
  const auto f = focus_from_boxes(boxes);
  ASSERT_TRUE(f.has_value());
  // Square roots of the areas, 0.5 and 0.2, times 0.9 give the weights, so x = (0.3 x 0.45 + 0.8 x
  // 0.18) / 0.63 = 0.443.
  EXPECT_NEAR(f->x, 0.443f, 0.0005f);
  EXPECT_NEAR(f->y, 0.5f, 1e-6f);
}

TEST(BoxFocus, SkipsBoxesThatCannotBeTheSubject) {
  const records::DetectionBox subject = box(0.2f, 0.3f, 0.2f, 0.2f, 0.8f);
  struct Case {
    const char* name;
    records::DetectionBox other;
    bool counts;
  };
  // Every other box is set against the same subject at (0.2, 0.3). The reversed corners give -0.2
  // x -0.2 = +0.04, a positive product, so the area alone would not reveal them.
  const Case cases[] = {
      {"dining table", box(0.8f, 0.8f, 0.3f, 0.3f, 0.99f, "dining table"), false},
      {"bed", box(0.8f, 0.8f, 0.3f, 0.3f, 0.99f, "bed"), false},
      {"couch", box(0.8f, 0.8f, 0.3f, 0.3f, 0.99f, "couch"), false},
      {"bench", box(0.8f, 0.8f, 0.3f, 0.3f, 0.99f, "bench"), false},
      {"tv", box(0.8f, 0.8f, 0.3f, 0.3f, 0.99f, "tv"), false},
      {"chair", box(0.8f, 0.8f, 0.3f, 0.3f, 0.99f, "chair"), false},
      {"label compared case-sensitively", box(0.8f, 0.8f, 0.3f, 0.3f, 0.99f, "Chair"), true},
      {"confidence just under 0.35", box(0.8f, 0.8f, 0.3f, 0.3f, 0.3499f), false},
      {"confidence 0.35", box(0.8f, 0.8f, 0.3f, 0.3f, 0.35f), true},
      {"covers 90 percent", {0.0f, 0.0f, 0.9f, 1.0f, 0, "cup", 0.9f}, false},
      {"area exactly 0.85", {0.0f, 0.0f, 0.85f, 1.0f, 0, "cup", 0.9f}, true},
      {"no area", {0.7f, 0.7f, 0.7f, 0.9f, 0, "cup", 0.9f}, false},
      {"reversed corners", {0.9f, 0.9f, 0.7f, 0.7f, 0, "cup", 0.9f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<records::DetectionBox> boxes = {subject, c.other};
    const auto f = focus_from_boxes(boxes);
    ASSERT_TRUE(f.has_value());
    if (c.counts) {
      // A box that counts pulls x well to the right: even the one of area 0.85, centred at 0.425,
      // moves it to about 0.39.
      EXPECT_GT(f->x, 0.21f);
    } else {
      EXPECT_FLOAT_EQ(f->x, 0.2f);
      EXPECT_FLOAT_EQ(f->y, 0.3f);
    }
  }
}

TEST(BoxFocus, NothingUsableGivesNoPoint) {
  const std::vector<records::DetectionBox> only_table = {
      box(0.5f, 0.6f, 0.6f, 0.5f, 0.97f, "dining table")};
  EXPECT_FALSE(focus_from_boxes(only_table).has_value());
  EXPECT_FALSE(focus_from_boxes({}).has_value());
}

}  // namespace
}  // namespace velmora::cutout::detail
