// Pixel operations: quarter turns, crops, grey, blur, "over", JPEG and PNG encoding, tensor packing.
#include <gtest/gtest.h>

#include <cmath>

#include "image/image.hpp"
#include "image/pictures.hpp"

namespace velmora::image {
namespace {

using testing::pattern;
using testing::same_pixels;

// Copies the values row after row into one run of memory, which fits because a Grey8 pixel is one
// byte and the rows are taken to follow each other without padding. The copy isn't bounds-checked,
// so the list must hold at most w * h values.
Image grey_from(std::uint32_t w, std::uint32_t h, std::initializer_list<std::uint8_t> values) {
  Image img = *Image::create(w, h, PixelFormat::Grey8);
  std::copy(values.begin(), values.end(), img.data());
  return img;
}

TEST(RotateImage, TurnsByQuarterTurnsModulo360) {
  // 3 x 2:  1 2 3
  //         4 5 6
  const Image img = grey_from(3, 2, {1, 2, 3, 4, 5, 6});
  struct Case {
    std::uint16_t degrees;
    std::uint32_t w, h;
    std::vector<std::uint8_t> expected;
  };
  // Turns are clockwise: at 90 the bottom-left 4 comes to the top-left and the size becomes 2 x 3.
  // Angles past a full turn wrap, so 450 acts as 90 and 630 as 270, while 45 is no quarter turn
  // and leaves the picture as it was.
  const Case cases[] = {
      {0, 3, 2, {1, 2, 3, 4, 5, 6}},
      {90, 2, 3, {4, 1, 5, 2, 6, 3}},
      {180, 3, 2, {6, 5, 4, 3, 2, 1}},
      {270, 2, 3, {3, 6, 2, 5, 1, 4}},
      {450, 2, 3, {4, 1, 5, 2, 6, 3}},
      {45, 3, 2, {1, 2, 3, 4, 5, 6}},
      {360, 3, 2, {1, 2, 3, 4, 5, 6}},
      {630, 2, 3, {3, 6, 2, 5, 1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    const Image out = rotate_image(img.view(), c.degrees);
    ASSERT_EQ(out.width(), c.w);
    ASSERT_EQ(out.height(), c.h);
    EXPECT_EQ(std::vector<std::uint8_t>(out.pixels().begin(), out.pixels().end()), c.expected);
  }
}

TEST(RotateImage, KeepsTheFormatAndRoundTrips) {
  for (const auto format : {PixelFormat::Grey8, PixelFormat::Rgb8, PixelFormat::Rgba8}) {
    // Larger than one copy tile, and not a multiple of it.
    const Image img = pattern(150, 70, format);
    const Image turned = rotate_image(img.view(), 90);
    EXPECT_EQ(turned.format(), format);
    // The turned picture is 70 wide, so the old top-left pixel belongs in the last column of the
    // first row, x = 69. All its channels are compared, since a turn must move whole pixels and
    // not single bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(turned.view().pixel(69, 0), turned.view().pixel(69, 0) + img.channels()),
              std::vector<std::uint8_t>(img.view().pixel(0, 0), img.view().pixel(0, 0) + img.channels()));
    // 90 + 180 + 90 makes a full turn, so the result must equal the source.
    const Image back = rotate_image(rotate_image(turned.view(), 180).view(), 90);
    EXPECT_TRUE(same_pixels(back.view(), img.view()));
  }
}

TEST(CropView, ClipsToThePictureWithoutCopying) {
  const Image img = pattern(10, 8, PixelFormat::Rgb8);
  const ImageView inside = crop_view(img.view(), 2, 3, 4, 2);
  EXPECT_EQ(inside.width, 4u);
  EXPECT_EQ(inside.height, 2u);
  // The same address, not just the same values, shows that the view points into img's own memory;
  // img must therefore outlive it.
  EXPECT_EQ(inside.data, img.view().pixel(2, 3));
  EXPECT_EQ(inside.stride, img.stride());
  // From (7, 6) only 10 - 7 = 3 columns and 8 - 6 = 2 rows are left of the 100 asked for.
  const ImageView clipped = crop_view(img.view(), 7, 6, 100, 100);
  EXPECT_EQ(clipped.width, 3u);
  EXPECT_EQ(clipped.height, 2u);
  // x = 10 is one past the last column, so nothing remains and the view is empty.
  EXPECT_TRUE(crop_view(img.view(), 10, 0, 5, 5).empty());
  const Image copy = copy_image(inside);
  // A copy packs its rows: 4 pixels of 3 bytes, where the view kept the stride of the wider
  // picture.
  EXPECT_EQ(copy.stride(), 12u);
  EXPECT_EQ(copy.data()[0], img.view().pixel(2, 3)[0]);
}

TEST(ConvertImage, UsesLumaWeightsForGrey) {
  Image img = *Image::create(5, 1, PixelFormat::Rgba8);
  // Red, green, blue, white and a mixed colour. The alpha of 9 must leave no trace in the grey
  // values.
  const std::uint8_t px[] = {255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 255, 255, 255, 9, 10, 200, 30, 9};
  std::copy(std::begin(px), std::end(px), img.data());
  const Image grey = convert_image(img.view(), PixelFormat::Grey8);
  // 0.2126 * 255 = 54.2; 0.7152 * 255 = 182.4; 0.0722 * 255 = 18.4; 2.126 + 143.04 + 2.166 = 147.3
  EXPECT_EQ(std::vector<std::uint8_t>(grey.pixels().begin(), grey.pixels().end()),
            (std::vector<std::uint8_t>{54, 182, 18, 255, 147}));
  const Image rgb = convert_image(grey.view(), PixelFormat::Rgb8);
  EXPECT_EQ(rgb.view().pixel(1, 0)[0], 182);
  EXPECT_EQ(rgb.view().pixel(1, 0)[2], 182);
  const Image rgba = convert_image(rgb.view(), PixelFormat::Rgba8);
  // Rgb8 has no alpha to carry over, so the conversion fills in opaque 255.
  EXPECT_EQ(rgba.view().pixel(4, 0)[3], 255);
  EXPECT_TRUE(same_pixels(convert_image(rgba.view(), PixelFormat::Rgb8).view(), rgb.view()));
}

TEST(GaussianBlur, SpreadsAnImpulseByTheNormalisedKernel) {
  // A single 255 in black: the centre keeps 255 * w5^2, w5 = 1 / sum exp(-((i - 5) / 2)^2 / 2).
  Image img = *Image::create(21, 21, PixelFormat::Grey8);
  // Relies on a new picture starting out black, so that this is the only light in it.
  img.row(10)[10] = 255;
  const Image out = gaussian_blur(img.view(), 11, 2.0f);
  double sum = 0;
  for (int i = 0; i < 11; ++i) sum += std::exp(-std::pow((i - 5) / 2.0, 2) / 2);
  EXPECT_EQ(out.row(10)[10], static_cast<int>(std::lround(255 / sum / sum)));  // 10
  // The sum is about 4.986 and 255 / 4.986^2 about 10.26. The plain number also guards against an
  // error in the formula above.
  EXPECT_EQ(out.row(10)[10], 10);
  // Symmetric, and nothing beyond the kernel's reach.
  EXPECT_EQ(out.row(10)[7], out.row(13)[10]);
  // An 11-wide kernel reaches 5 pixels; row 4 and column 16 are both 6 away from the impulse.
  EXPECT_EQ(out.row(4)[10], 0);
  EXPECT_EQ(out.row(10)[16], 0);
}

TEST(GaussianBlur, KeepsFlatPicturesAndRepeatsEdges) {
  const Image flat = *Image::filled(9, 4, PixelFormat::Rgba8, {10, 200, 255, 77});
  // The 17-wide kernel is larger than the 9 x 4 picture, so samples fall outside on both sides and
  // repeated edges must still add up to the flat colour.
  EXPECT_TRUE(same_pixels(gaussian_blur(flat.view(), 17, 3.0f).view(), flat.view()));
  // Left half 0, right half 200: the edge pixels are repeated, so the far columns stay put.
  Image step = *Image::create(40, 3, PixelFormat::Grey8);
  // The step lies between columns 19 and 20, the two columns checked below for light crossing over
  // in each direction.
  for (std::uint32_t y = 0; y < 3; ++y) std::fill(step.row(y) + 20, step.row(y) + 40, 200);
  const Image out = gaussian_blur(step.view(), 11, 2.0f);
  EXPECT_EQ(out.row(0)[0], 0);
  EXPECT_EQ(out.row(2)[39], 200);
  EXPECT_GT(out.row(1)[19], 0);
  EXPECT_LT(out.row(1)[20], 200);
}

TEST(CompositeOver, BlendsStraightAlphaAndClips) {
  Image canvas = *Image::filled(4, 3, PixelFormat::Rgba8, {255, 255, 255, 255});
  Image top = *Image::filled(2, 2, PixelFormat::Rgba8, {255, 0, 0, 128});
  top.row(1)[3] = 0;             // (0, 1) fully transparent
  top.row(1)[4 + 3] = 255;       // (1, 1) opaque
  ASSERT_TRUE(composite_over_in_place(canvas, top.view(), 3, 1));  // only column 0 of top lands
  const auto px = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = canvas.view().pixel(x, y);
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // Alpha 128 leaves 127/255 of the white: 255 * 127 / 255 = 127 in green and blue, while red is
  // 255 in both layers.
  EXPECT_EQ(px(3, 1), (std::vector<int>{255, 127, 127, 255}));  // half red over white
  EXPECT_EQ(px(3, 2), (std::vector<int>{255, 255, 255, 255}));  // transparent: canvas unchanged
  EXPECT_EQ(px(2, 1), (std::vector<int>{255, 255, 255, 255}));

  // Onto a transparent canvas the colour is kept and alpha becomes the top's.
  Image clear = *Image::create(2, 2, PixelFormat::Rgba8);
  ASSERT_TRUE(composite_over_in_place(clear, top.view(), -1, -1));  // only (1, 1) of top lands at (0, 0)
  EXPECT_EQ(std::vector<int>(clear.data(), clear.data() + 4), (std::vector<int>{255, 0, 0, 255}));
  // A picture without alpha is opaque.
  const Image grey = *Image::filled(1, 1, PixelFormat::Grey8, {90});
  ASSERT_TRUE(composite_over_in_place(clear, grey.view(), 1, 1));
  EXPECT_EQ(std::vector<int>(clear.view().pixel(1, 1), clear.view().pixel(1, 1) + 4), (std::vector<int>{90, 90, 90, 255}));
  Image rgb = *Image::create(2, 2, PixelFormat::Rgb8);
  // The canvas must have an alpha channel; an Rgb8 one is refused.
  EXPECT_FALSE(composite_over_in_place(rgb, top.view(), 0, 0));
}

TEST(PasteInPlace, CopiesConvertedAndClipped) {
  Image canvas = *Image::filled(4, 4, PixelFormat::Rgb8, {114, 114, 114, 0});
  const Image grey = *Image::filled(3, 3, PixelFormat::Grey8, {7});
  // The 3 x 3 picture would cover columns 2 to 4 and rows -1 to 1; clipping leaves columns 2 to 3
  // and rows 0 to 1. The checks sit just inside and just outside that area.
  paste_in_place(canvas, grey.view(), 2, -1);
  EXPECT_EQ(canvas.view().pixel(1, 0)[0], 114);
  EXPECT_EQ(canvas.view().pixel(2, 0)[0], 7);
  EXPECT_EQ(canvas.view().pixel(3, 1)[2], 7);
  EXPECT_EQ(canvas.view().pixel(3, 2)[0], 114);
}

TEST(EncodeJpeg, FollowsQualityAndDecodesBack) {
  const Image img = pattern(64, 48, PixelFormat::Rgb8);
  const Bytes low = *encode_jpeg(img.view(), 30);
  const Bytes high = *encode_jpeg(img.view(), 95);
  EXPECT_LT(low.size(), high.size());
  // Quality above 100 is clamped, so both calls give identical bytes.
  EXPECT_EQ(*encode_jpeg(img.view(), 500), *encode_jpeg(img.view(), 100));
  const Image back = *decode_image(high);
  ASSERT_EQ(back.width(), 64u);
  int worst = 0;
  // JPEG is lossy, so the largest error of any channel is bounded instead of asking for equal
  // pixels.
  for (std::size_t i = 0; i < back.pixels().size(); ++i) worst = std::max(worst, std::abs(back.pixels()[i] - img.pixels()[i]));
  EXPECT_LT(worst, 40);
  // RGBA drops alpha and keeps the stored colours; a strided view is read as it is.
  const Image rgba = pattern(64, 48, PixelFormat::Rgba8);
  EXPECT_EQ(*encode_jpeg(convert_image(rgba.view(), PixelFormat::Rgb8).view(), 88), *encode_jpeg(rgba.view(), 88));
  const ImageView part = crop_view(img.view(), 8, 8, 16, 16);
  // The view's rows are 48 bytes of pixels but lie a whole img row apart; reading them as if
  // packed would give other bytes than the copy does.
  EXPECT_EQ(*encode_jpeg(part, 88), *encode_jpeg(copy_image(part).view(), 88));
  EXPECT_FALSE(encode_jpeg(ImageView{}, 88));
}

TEST(EncodePng, EveryEffortDecodesBackToTheSamePixels) {
  for (const PixelFormat format : {PixelFormat::Grey8, PixelFormat::Rgb8, PixelFormat::Rgba8}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Image img = pattern(40, 30, format);
    for (const auto& [level, filters] : {std::pair{6, true}, std::pair{1, false}, std::pair{3, true}}) {
      const auto png = encode_png(img.view(), level, filters);
      ASSERT_TRUE(png) << png.error();
      const Image back = *decode_image(*png);
      EXPECT_EQ(back.format(), format);
      EXPECT_TRUE(same_pixels(back.view(), img.view()));
    }
    // Pins the default arguments to level 6 with filters on, by comparing the encoded bytes.
    EXPECT_EQ(*encode_png(img.view()), *encode_png(img.view(), 6, true));
  }
  EXPECT_FALSE(encode_png(ImageView{}, 1, false));
}

TEST(PackPlanar, FillsPlanesInChannelOrderWithNormalisation) {
  Image img = *Image::create(2, 1, PixelFormat::Rgb8);
  const std::uint8_t px[] = {255, 128, 0, 10, 20, 30};
  std::copy(std::begin(px), std::end(px), img.data());
  // Planes of 3 x 2, the picture at the top-left; the rest keeps the caller's fill.
  std::vector<float> out(3 * 6, -7.0f);
  TensorNorm bgr_raw{ChannelOrder::Bgr, 1.0f, {0, 0, 0}, {1, 1, 1}};
  ASSERT_TRUE(pack_planar(img.view(), out, 3, 2, bgr_raw));
  // Value (x, y) of plane p sits at p * 6 + y * 3 + x. With Bgr the blue bytes 0 and 30 come first
  // and the red 255 and 10 start at index 12; scale 1, mean 0 and deviation 1 leave the numbers
  // unchanged.
  EXPECT_EQ(out, (std::vector<float>{0, 30, -7, -7, -7, -7, 128, 20, -7, -7, -7, -7, 255, 10, -7, -7, -7, -7}));

  TensorNorm imagenet{ChannelOrder::Rgb, 255.0f, {0.485f, 0.456f, 0.406f}, {0.229f, 0.224f, 0.225f}};
  std::vector<float> norm(3 * 2);
  ASSERT_TRUE(pack_planar(img.view(), norm, 2, 1, imagenet));
  // Floats are compared exactly, so the expected values follow the order divide by scale, subtract
  // mean, divide by deviation; another order could round differently.
  EXPECT_EQ(norm[0], (255 / 255.0f - 0.485f) / 0.229f);
  EXPECT_EQ(norm[2 + 1], (20 / 255.0f - 0.456f) / 0.224f);
  EXPECT_EQ(norm[4 + 0], (0 / 255.0f - 0.406f) / 0.225f);

  // Grey feeds all three planes; errors for a picture larger than the plane or a short buffer.
  const Image grey = *Image::filled(1, 1, PixelFormat::Grey8, {51});
  std::vector<float> g(3);
  ASSERT_TRUE(pack_planar(grey.view(), g, 1, 1, TensorNorm{}));
  // 51 / 255 = 0.2, so a default TensorNorm scales by 255 and shifts nothing.
  EXPECT_EQ(g, (std::vector<float>{0.2f, 0.2f, 0.2f}));
  EXPECT_FALSE(pack_planar(img.view(), norm, 1, 1, TensorNorm{}));
  // Three planes of 2 x 1 need 6 floats; 5 are refused.
  EXPECT_FALSE(pack_planar(img.view(), std::span<float>(norm).first(5), 2, 1, TensorNorm{}));
}

}  // namespace
}  // namespace velmora::image
