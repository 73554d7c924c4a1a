/*
 * Checks the sharpness measure on pictures drawn in code, so that the expected result is known
 * beforehand. The score is tried on flat and tiny pictures, on drawn text against its blurred
 * copy, and on a large picture against its reduction. The later tests also look at the reduced
 * grey picture from sharpness_picture and compare it with the image library's own resize and grey
 * conversion, allowing one grey level of difference.
 */
#include "engine/quality.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace velmora::engine {
namespace {

using image::Image;
using image::PixelFormat;

// Dark glyph-like strokes (2 px wide, 10 to 14 px long) on white paper, in lines of "text".
Image printed_text(std::uint32_t w, std::uint32_t h) {
  Image img = *Image::filled(w, h, PixelFormat::Rgb8, {250, 250, 245, 0});
  // Drops pixels outside the picture, so strokes may run over an edge.
  const auto ink = [&](std::uint32_t x, std::uint32_t y) {
    if (x < w && y < h) std::fill_n(img.row(y) + std::size_t{x} * 3, 3, std::uint8_t{20});
  };
  // The bound is written as a sum because h - 16 would wrap for small unsigned heights. At 5000 x
  // 9 no line fits and the picture stays plain paper.
  for (std::uint32_t line = 20; line + 16 < h; line += 28) {
    for (std::uint32_t glyph = 10; glyph + 12 < w; glyph += 14) {
      // 0 draws a stem, 1 a bar, 2 both with the bar 6 rows lower. The first glyph, at 10 and 20,
      // gives (0 + 0) % 3 = 0, a stem alone.
      const std::uint32_t kind = (glyph / 14 + line / 28) % 3;
      for (std::uint32_t i = 0; i < 14; ++i) {
        for (std::uint32_t t = 0; t < 2; ++t) {
          if (kind != 1) ink(glyph + t, line + i);          // stem
          if (kind != 0) ink(glyph + i * 10 / 14, line + t + (kind == 2 ? 6 : 0));  // bar
        }
      }
    }
  }
  return img;
}

// Two pixels in one direction are too few whatever the other side is, and an empty view must score
// 0 as well.
TEST(SharpnessScore, TinyAndUniformPicturesScoreZero) {
  EXPECT_EQ(sharpness_score(Image::filled(2, 2, PixelFormat::Rgb8, {0, 255, 0, 0})->view()), 0.0);
  EXPECT_EQ(sharpness_score(Image::filled(2, 500, PixelFormat::Grey8, {9, 0, 0, 0})->view()), 0.0);
  EXPECT_EQ(sharpness_score(Image::filled(640, 480, PixelFormat::Rgba8, {90, 120, 200, 255})->view()), 0.0);
  EXPECT_EQ(sharpness_score(image::ImageView{}), 0.0);
}

TEST(SharpnessScore, PrintedTextIsSharpAndItsBlurredCopyIsNot) {
  const Image text = printed_text(800, 600);
  const double sharp = sharpness_score(text.view());
  const double blurred = sharpness_score(image::gaussian_blur(text.view(), 25, 4.0f).view());
  // The two copies must fall on opposite sides of the limit. The blurred score must also stay
  // above 0, the value that tiny and uniform pictures get.
  EXPECT_GT(sharp, kBlurredBelow);
  EXPECT_LT(blurred, kBlurredBelow);
  EXPECT_GT(blurred, 0.0);
}

// The largest difference between two grey pictures of one size.
int max_difference(const image::ImageView& a, const image::ImageView& b) {
  // Expects one byte per pixel and takes its bounds from a alone, so callers check the sizes
  // first.
  int worst = 0;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) worst = std::max(worst, std::abs(a.row(y)[x] - b.row(y)[x]));
  }
  return worst;
}

TEST(SharpnessScore, LargePictureIsMeasuredOnItsThousandPixelReduction) {
  const Image big = printed_text(4000, 3000);
  const Image grey = sharpness_picture(big.view());
  ASSERT_EQ(grey.width(), 1000u);
  ASSERT_EQ(grey.height(), 750u);
  // The reduction of the image core, rounded per channel; ours rounds once, after grey.
  const Image reduced = *image::resize_image(big.view(), 1000, 750, image::Filter::Triangle);
  const Image reduced_grey = image::convert_image(reduced.view(), PixelFormat::Grey8);
  EXPECT_LE(max_difference(grey.view(), reduced_grey.view()), 1);
  // Rounding may differ by one grey level per pixel, so the scores agree within 2 percent, not
  // exactly.
  EXPECT_NEAR(sharpness_score(big.view()), sharpness_score(reduced.view()), 0.02 * sharpness_score(reduced.view()));
}

TEST(SharpnessScore, ShrinkingMatchesTheImageCoreForEveryLayoutAndScale) {
  struct Case {
    std::uint32_t w, h;
    PixelFormat format;
    std::uint32_t out_w, out_h;
  };
  const Case cases[] = {
      // 1000 / 2999 in single precision times 2999 truncates to 999, and 333 rows bind the fit.
      {2999, 1001, PixelFormat::Rgb8, 998, 333},   {1001, 2999, PixelFormat::Rgba8, 333, 998},
      {1500, 1100, PixelFormat::Grey8, 1000, 733}, {5000, 9, PixelFormat::Rgb8, 1000, 2},
      {1001, 1001, PixelFormat::Grey8, 1000, 1000},  // taps of almost 1.0 must not overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const Image colour = printed_text(c.w, c.h);
    // Drawn once in RGB and then converted, so each layout starts from the same strokes.
    const Image picture = image::convert_image(colour.view(), c.format);
    const Image grey = sharpness_picture(picture.view());
    ASSERT_EQ(grey.width(), c.out_w);
    ASSERT_EQ(grey.height(), c.out_h);
    const Image reduced = *image::resize_image(picture.view(), c.out_w, c.out_h, image::Filter::Triangle);
    EXPECT_LE(max_difference(grey.view(), image::convert_image(reduced.view(), PixelFormat::Grey8).view()), 1);
  }
}

}  // namespace
}  // namespace velmora::engine
