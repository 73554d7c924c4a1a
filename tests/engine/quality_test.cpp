#include "engine/quality.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

using image::Image;
using image::PixelFormat;

// Dark glyph-like strokes (2 px wide, 10 to 14 px long) on white paper, in lines of "text".
Image printed_text(std::uint32_t w, std::uint32_t h) {
  Image img = *Image::filled(w, h, PixelFormat::Rgb8, {250, 250, 245, 0});
  const auto ink = [&](std::uint32_t x, std::uint32_t y) {
    if (x < w && y < h) std::fill_n(img.row(y) + std::size_t{x} * 3, 3, std::uint8_t{20});
  };
  for (std::uint32_t line = 20; line + 16 < h; line += 28) {
    for (std::uint32_t glyph = 10; glyph + 12 < w; glyph += 14) {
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
  EXPECT_GT(sharp, kBlurredBelow);
  EXPECT_LT(blurred, kBlurredBelow);
  EXPECT_GT(blurred, 0.0);
}

TEST(SharpnessScore, LargePictureIsMeasuredOnItsThousandPixelReduction) {
  const Image big = printed_text(4000, 3000);
  const Image reduced = *image::resize_image(big.view(), 1000, 750, image::Filter::Triangle);
  EXPECT_EQ(sharpness_score(big.view()), sharpness_score(reduced.view()));
  // Not the same as measuring one pixel row fewer.
  const Image off = *image::resize_image(big.view(), 1000, 749, image::Filter::Triangle);
  EXPECT_NE(sharpness_score(big.view()), sharpness_score(off.view()));
}

}  // namespace
}  // namespace velmora::engine
