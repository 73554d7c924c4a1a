#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cutout/focus_math.hpp"

namespace velmora::cutout::detail {
namespace {

// A picture of `height` identical rows, so every vertical difference is 0.
std::vector<std::uint8_t> repeat_rows(const std::vector<std::uint8_t>& row, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < height; ++y) out.insert(out.end(), row.begin(), row.end());
  return out;
}

TEST(SaliencyFocus, FlatOrTinyPicturesGiveTheCentre) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
  };
  const Case cases[] = {{"uniform grey", 40, 30},
                        {"two rows high", 50, 2},
                        {"two columns wide", 2, 50},
                        {"empty", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> grey(std::size_t{c.width} * c.height, 128);
    const Focus f = saliency_focus(grey, c.width, c.height);
    EXPECT_EQ(f.x, 0.5f);
    EXPECT_EQ(f.y, 0.5f);
  }
}

TEST(SaliencyFocus, CentresOnTheStrongEdge) {
  // Dark left, bright from column 7 on: columns 6 and 7 carry the only gradients.
  std::vector<std::uint8_t> row(10, 0);
  for (std::size_t x = 7; x < row.size(); ++x) row[x] = 255;
  const Focus f = saliency_focus(repeat_rows(row, 5), 10, 5);
  EXPECT_FLOAT_EQ(f.x, 6.5f / 10.0f);
  EXPECT_FLOAT_EQ(f.y, 2.0f / 5.0f);
}

TEST(SaliencyFocus, OnlyStrengthsAboveThePercentileCount) {
  // Interior strengths of the middle row, x = 1..10: 0 0 0 0 0 10 20 20 80 170. The value at index
  // floor(10 x 7 / 10) = 7 of the sorted list is 20, so only x = 9 (80) and x = 10 (170) count; the
  // two strengths equal to the threshold do not.
  const std::vector<std::uint8_t> row = {0, 0, 0, 0, 0, 0, 0, 10, 20, 30, 100, 200};
  const Focus f = saliency_focus(repeat_rows(row, 3), 12, 3);
  EXPECT_FLOAT_EQ(f.x, static_cast<float>((9.0 * 80 + 10.0 * 170) / 250.0 / 12.0));
  EXPECT_FLOAT_EQ(f.y, 1.0f / 3.0f);
}

}  // namespace
}  // namespace velmora::cutout::detail
