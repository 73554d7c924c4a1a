// Which boxes the line-orientation look samples, and the verdict on what the classifier says of
// them. The classifier itself runs in tests/models.
#include "engine/line_orientation.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::engine {
namespace {

TextBox box(float width, float height) { return {10.0f, 20.0f, 10.0f + width, 20.0f + height, 0.9f}; }

TEST(OrientationSample, TakesUpToSixOfTheWidestFlatBoxesWidestFirst) {
  const struct {
    const char* name;
    std::vector<TextBox> boxes;
    std::vector<std::size_t> expected;
  } cases[] = {
      {"no boxes", {}, {}},
      // A tall box (vertical text, a page turned a quarter) and a short word tell nothing of a half turn.
      {"only boxes at least twice as wide as high", {box(30, 100), box(39, 20), box(40, 20), box(0, 0)}, {2}},
      {"widest first, ties in box order", {box(100, 20), box(300, 20), box(100, 20), box(200, 20)}, {1, 3, 0, 2}},
      {"six at most",
       {box(100, 20), box(110, 20), box(120, 20), box(130, 20), box(140, 20), box(150, 20), box(160, 20),
        box(90, 20)},
       {6, 5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orientation_sample(c.boxes), c.expected);
  }
}

TEST(SampleUpsideDown, NeedsThreeQuartersSurelyTurnedOfAtLeastThree) {
  const struct {
    const char* name;
    std::vector<float> probabilities;
    bool expected;
  } cases[] = {
      {"nothing", {}, false},
      {"two sure ones are too few", {1.0f, 1.0f}, false},
      {"three sure ones", {0.95f, 0.9f, 1.0f}, true},
      {"three of four", {1.0f, 1.0f, 0.2f, 1.0f}, true},
      {"two of four", {1.0f, 0.1f, 0.2f, 1.0f}, false},
      {"unsure lines count against", {0.89f, 0.89f, 0.89f, 0.89f}, false},
      {"upright lines", {0.0f, 0.01f, 0.1f, 0.0f, 0.3f, 0.0f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sample_upside_down(c.probabilities), c.expected);
  }
}

}  // namespace
}  // namespace velmora::engine
