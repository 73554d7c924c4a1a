/*
 * Checks two helpers. crop_sharpness gets a picture that is sharp in one quarter and flat
 * elsewhere, so the box alone decides the score; format_label_counts turns label counts into
 * display strings. Both tests build their input in memory and share no state.
 */
#include "recognize/record_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace velmora::recognize {
namespace {

using Strings = std::vector<std::string>;

TEST(CropSharpness, BoxesInsideOnTheEdgesAndOutside) {
  // Sharp checks in the top-left quarter, flat grey elsewhere.
  image::Image picture = *image::Image::filled(200, 100, image::PixelFormat::Rgb8, {128, 128, 128, 0});
  for (std::uint32_t y = 0; y < 50; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      // The checks are 2 x 2 pixels: at (0, 0) the sum is 0, giving 255, and at (2, 0) it is 1,
      // giving 0.
      std::fill_n(picture.row(y) + x * 3, 3, ((x / 2 + y / 2) % 2) ? std::uint8_t{0} : std::uint8_t{255});
    }
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double sharp = crop_sharpness(picture.view(), 0.0f, 0.0f, 0.5f, 0.5f);
  EXPECT_GT(sharp, 1000.0);
  struct Case {
    const char* name;
    float l, t, r, b;
    bool expect_sharp;
  };
  const Case cases[] = {
      {"flat part inside", 0.6f, 0.6f, 0.9f, 0.9f, false},
      {"box on the right and bottom edges", 0.5f, 0.5f, 1.0f, 1.0f, false},
      {"box past the edges is clipped", 0.0f, 0.0f, 3.0f, 3.0f, true},
      {"negative corner counts from 0", -0.5f, -0.5f, 0.5f, 0.5f, true},
      // A NaN anywhere leaves a 3 x 3 box: one interior pixel, no variance.
      {"NaN corner", nan, nan, 0.4f, 0.4f, false},
      {"NaN size", 0.1f, 0.1f, nan, nan, false},
      {"fully outside", 1.5f, 1.5f, 2.0f, 2.0f, false},
      {"right of the picture", 1.0f, 0.0f, 1.2f, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double score = crop_sharpness(picture.view(), c.l, c.t, c.r, c.b);
    if (c.expect_sharp) {
      EXPECT_GT(score, 100.0);
    } else {
      // Exact zero can be asked for because flat grey has no variance; the box from 0.5, 0.5
      // starts at pixel 100, 50, just past the checks.
      EXPECT_EQ(score, 0.0);
    }
  }
}

TEST(FormatLabelCounts, AscendingLabels) {
  EXPECT_EQ(format_label_counts({{"person", 3}, {"car", 1}}), (Strings{"car x1", "person x3"}));
  EXPECT_EQ(format_label_counts({}), Strings{});
}

}  // namespace
}  // namespace velmora::recognize
