// The resampler: exact sizes, constants kept, known values per filter.
#include <gtest/gtest.h>

#include "image/image.hpp"
#include "image/pictures.hpp"

namespace velmora::image {
namespace {

using testing::pattern;
using testing::same_pixels;

constexpr Filter kFilters[] = {Filter::Triangle, Filter::CatmullRom, Filter::Lanczos3};
constexpr PixelFormat kFormats[] = {PixelFormat::Grey8, PixelFormat::Rgb8, PixelFormat::Rgba8};

TEST(ResizeImage, KeepsAConstantPictureConstantAtExactSizes) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {5, 50}, {100, 7}, {37, 23}, {301, 2}, {12, 12}};
  for (const auto format : kFormats) {
    const Image flat = *Image::filled(37, 23, format, {201, 17, 255, 128});
    for (const auto filter : kFilters) {
      for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(::testing::Message() << "format " << int(format) << " filter " << int(filter) << " to " << w
                                          << "x" << h);
        auto out = resize_image(flat.view(), w, h, filter);
        ASSERT_TRUE(out) << out.error();
        ASSERT_EQ(out->width(), w);
        ASSERT_EQ(out->height(), h);
        ASSERT_EQ(out->format(), format);
        const Image expected = *Image::filled(w, h, format, {201, 17, 255, 128});
        EXPECT_TRUE(same_pixels(out->view(), expected.view()));
      }
    }
  }
}

TEST(ResizeImage, ShrinksTwoByTwoToTheirMean) {
  // Every filter is symmetric and, stretched over the two source pixels, weighs them equally.
  Image img = *Image::create(2, 2, PixelFormat::Rgb8);
  const std::uint8_t values[] = {0, 10, 255, 100, 20, 255, 200, 30, 0, 255, 41, 0};
  std::copy(std::begin(values), std::end(values), img.data());
  for (const auto filter : kFilters) {
    SCOPED_TRACE(int(filter));
    auto out = resize_image(img.view(), 1, 1, filter);
    ASSERT_TRUE(out);
    // (0 + 100 + 200 + 255) / 4 = 138.75; (10 + 20 + 30 + 41) / 4 = 25.25; (255 + 255) / 4 = 127.5
    EXPECT_EQ(out->data()[0], 139);
    EXPECT_EQ(out->data()[1], 25);
    EXPECT_EQ(out->data()[2], 128);
  }
}

TEST(ResizeImage, GivesKnownValuesWhenEnlarging) {
  // 0 and 255 side by side, doubled: output centres fall at 0.25, 0.75, 1.25 and 1.75.
  Image img = *Image::create(2, 1, PixelFormat::Grey8);
  img.data()[0] = 0;
  img.data()[1] = 255;
  struct Case {
    Filter filter;
    std::array<std::uint8_t, 4> expected;
  };
  const Case cases[] = {
      // Triangle: 0.75 / 0.25 mixes in the middle, the edge pixels alone at the ends.
      {Filter::Triangle, {0, 64, 191, 255}},
      // Catmull-Rom: weights at distance 0.25 and 0.75 are 0.8671875 and 0.2265625 with the
      // far taps (-0.0703125, -0.0234375) cut at the edges and the rest renormalised.
      {Filter::CatmullRom, {0, 53, 202, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.filter));
    auto out = resize_image(img.view(), 4, 1, c.filter);
    ASSERT_TRUE(out);
    EXPECT_EQ((std::array<std::uint8_t, 4>{out->data()[0], out->data()[1], out->data()[2], out->data()[3]}), c.expected);
  }
}

TEST(ResizeImage, SameSizeIsACopyAndSizesAreChecked) {
  const Image img = pattern(13, 9, PixelFormat::Rgba8);
  for (const auto filter : kFilters) {
    auto out = resize_image(img.view(), 13, 9, filter);
    ASSERT_TRUE(out);
    EXPECT_TRUE(same_pixels(out->view(), img.view()));
  }
  EXPECT_FALSE(resize_image(img.view(), 0, 9, Filter::Triangle));
  EXPECT_FALSE(resize_image(img.view(), 9, 0, Filter::Triangle));
  auto huge = resize_image(img.view(), 1000, 4294967295u, Filter::Lanczos3);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().find("512 MiB"), std::string::npos);
}

TEST(ResizeImage, LargeOutputsCutIntoRowBandsMatchSmallOnes) {
  // Rows of one value each: every output column equals the others, so a narrow picture resized
  // in one piece must match a wide one (large enough to be resized in bands) column for column,
  // up to a rounding step where the float sums of different tap sets differ in the last bit.
  const auto rows = [](std::uint32_t w) {
    Image img = *Image::create(w, 1000, PixelFormat::Rgb8);
    for (std::uint32_t y = 0; y < 1000; ++y) {
      for (std::uint32_t i = 0; i < w * 3; ++i) img.row(y)[i] = static_cast<std::uint8_t>((y * 37 + i % 3 * 90) % 251);
    }
    return img;
  };
  const Image wide = rows(1000);
  const Image narrow = rows(10);
  for (const auto filter : kFilters) {
    SCOPED_TRACE(int(filter));
    auto big = resize_image(wide.view(), 600, 700, filter);
    auto small = resize_image(narrow.view(), 6, 700, filter);
    ASSERT_TRUE(big && small);
    int worst = 0;
    for (std::uint32_t y = 0; y < 700; ++y) {
      for (std::uint32_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(small->row(y)[c] - big->row(y)[3 * 300 + c]));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(ResizeImage, ReadsStridedViews) {
  const Image img = pattern(40, 30, PixelFormat::Rgb8);
  const ImageView part = crop_view(img.view(), 5, 7, 20, 10);
  const Image copy = copy_image(part);
  for (const auto filter : kFilters) {
    auto from_view = resize_image(part, 7, 3, filter);
    auto from_copy = resize_image(copy.view(), 7, 3, filter);
    ASSERT_TRUE(from_view && from_copy);
    EXPECT_TRUE(same_pixels(from_view->view(), from_copy->view()));
  }
}

}  // namespace
}  // namespace velmora::image
