/*
 * Tests the arithmetic between the model's raw output and the framed cutout, without a model or a
 * picture. Probabilities are checked for any clear subject and turned into levels from 0 to 255.
 * The foreground levels are then counted and boxed, the share of the picture decides on a warning,
 * and the box gets its margin. Last, the mask level scales a pixel's own alpha.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cutout/mask.hpp"
#include "cutout/messages.hpp"

namespace velmora::cutout::detail {
namespace {

// Ordered comparisons with not-a-number are false and converting it to an integer is undefined, so
// it needs care of its own: it never makes an output strong, and as a level it becomes 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CutoutMask, WeakWhenNoValueReachesOneHalf) {
  struct Case {
    const char* name;
    std::vector<float> output;
    bool weak;
  };
  const Case cases[] = {
      {"all zero", {0.0f, 0.0f, 0.0f}, true},
      {"just under", {0.1f, 0.4999f}, true},
      {"exactly one half", {0.2f, 0.5f}, false},
      {"not-a-number passed over", {kNaN, 0.7f, kNaN}, false},
      {"only not-a-number", {kNaN, kNaN}, true},
      {"negative values", {-3.0f, -0.1f}, true},
      {"empty", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(output_is_weak(c.output), c.weak);
  }
}

TEST(CutoutMask, ProbabilitiesBecomeRoundedClampedLevels) {
  std::vector<float> output(kMapValues + 7, 1.0f);  // longer than the map: the rest is not read
  const std::vector<float> head = {-1.0f,  0.0f, 0.2f, 0.5f,
                                   0.998f, 1.5f, kNaN, std::numeric_limits<float>::infinity()};
  std::copy(head.begin(), head.end(), output.begin());
  const std::vector<std::uint8_t> mask = probability_to_mask(output);
  ASSERT_EQ(mask.size(), kMapValues);
  // 0.2 x 255 = 51, 0.5 x 255 = 127.5 rounds to 128 and 0.998 x 255 = 254.49 rounds to 254. So a
  // probability of one half lands exactly on 128, the lowest level that counts as foreground.
  const std::vector<std::uint8_t> expected = {0, 0, 51, 128, 254, 255, 0, 255};
  EXPECT_EQ(std::vector<std::uint8_t>(mask.begin(), mask.begin() + 8), expected);
  EXPECT_EQ(mask.back(), 255);
}

TEST(CutoutMask, FootprintCountsLevelsFromOneTwentyEight) {
  // 6 x 4 mask; 127 is background, 128 foreground.
  const std::vector<std::uint8_t> mask = {
      0, 0,   0,   0,   0,   0,  //
      0, 127, 128, 0,   0,   0,  //
      0, 0,   255, 200, 0,   0,  //
      0, 0,   0,   0,   130, 127,
  };
  const Footprint f = measure_foreground(mask, 6, 4);
  // The four are 128, 255, 200 and 130. The bounds are inclusive: columns 2 to 4 and rows 1 to 3,
  // with the 127s on either side left out.
  EXPECT_EQ(f.count, 4u);
  EXPECT_EQ(f.x0, 2u);
  EXPECT_EQ(f.x1, 4u);
  EXPECT_EQ(f.y0, 1u);
  EXPECT_EQ(f.y1, 3u);
  EXPECT_EQ(measure_foreground(std::vector<std::uint8_t>(24, 127), 6, 4).count, 0u);
}

TEST(CutoutMask, ShareWarningsKeepTheirBoundsOpen) {
  struct Case {
    const char* name;
    std::uint64_t count;
    std::uint32_t width, height;
    std::optional<std::string_view> warning;
  };
  // 1 and 97 percent themselves still pass. 240000 of 6000 x 4000 = 24000000 pixels is exactly 1
  // percent, where a rounding error would tip it into a warning. A width of 0 would mean dividing
  // by 0, so the total is taken as 1.
  const Case cases[] = {
      {"half a percent", 50, 100, 100, kSubjectTooSmall},
      {"one percent goes on", 100, 100, 100, std::nullopt},
      {"just under one percent", 99, 100, 100, kSubjectTooSmall},
      {"half the picture", 5000, 100, 100, std::nullopt},
      {"ninety-seven percent goes on", 9700, 100, 100, std::nullopt},
      {"ninety-eight percent", 9800, 100, 100, kSubjectFillsPicture},
      {"large photo, exact one percent", 240000, 6000, 4000, std::nullopt},
      {"empty picture counts as one pixel", 0, 0, 10, kSubjectTooSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(share_warning(c.count, c.width, c.height), c.warning);
  }
}

TEST(CutoutMask, FrameAddsEightPercentOfTheLongerSide) {
  struct Case {
    const char* name;
    Footprint foreground;
    std::uint32_t margin, canvas_w, canvas_h;
  };
  // Each footprint lists count, x0, y0, x1, y1 with inclusive bounds: 1199 - 700 + 1 = 500 wide
  // and 649 - 350 + 1 = 300 high. The margin comes from the longer side and goes on all four
  // sides: 500 + 2 x 40 = 580 and 300 + 2 x 40 = 380.
  const Case cases[] = {
      {"500 x 300 subject", {1, 700, 350, 1199, 649}, 40, 580, 380},
      {"tall subject", {1, 0, 0, 99, 249}, 20, 140, 290},
      {"margin rounds down", {1, 3, 3, 8, 3}, 0, 6, 1},  // 6 x 0.08 = 0.48
      {"margin rounds up", {1, 3, 3, 9, 3}, 1, 9, 3},    // 7 x 0.08 = 0.56
      {"fifty wide", {1, 0, 0, 49, 0}, 4, 58, 9},        // 50 x 0.08f lies just under 4
      {"one pixel", {1, 5, 5, 5, 5}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SubjectFrame frame = frame_subject(c.foreground);
    // The frame keeps the subject's own corner, not the corner less the margin. For the tall
    // subject at x0 = 0 with margin 20 that difference would fall below 0, which an unsigned
    // number cannot hold.
    EXPECT_EQ(frame.x, c.foreground.x0);
    EXPECT_EQ(frame.y, c.foreground.y0);
    EXPECT_EQ(frame.margin, c.margin);
    EXPECT_EQ(frame.canvas_width(), c.canvas_w);
    EXPECT_EQ(frame.canvas_height(), c.canvas_h);
  }
}

TEST(CutoutMask, SoftMaskScalesTheOwnAlpha) {
  // A full mask level keeps the alpha as it is, and a 0 on either side gives 0.
  EXPECT_EQ(masked_alpha(255, 255), 255);
  EXPECT_EQ(masked_alpha(128, 200), 100);  // 25600 / 255 = 100.39
  EXPECT_EQ(masked_alpha(254, 255), 254);
  EXPECT_EQ(masked_alpha(0, 255), 0);
  EXPECT_EQ(masked_alpha(255, 0), 0);
}

}  // namespace
}  // namespace velmora::cutout::detail
