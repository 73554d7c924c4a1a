/*
 * Checks finished preset outputs by reading them back: small synthetic photos go through
 * fit_canvas, crop_fill or the whole apply_preset, and the resulting pixels, sizes, quality and
 * over_limit flag are compared with values worked out by hand. Most of the cases that look at
 * pixels or sizes ask for PNG, since it is lossless and colours can be compared exactly; JPEG
 * cases allow a tolerance or look at sizes and quality instead. The file size cases use random
 * grain and take their limits from encoding the same photo directly, so they do not depend on one
 * encoder's byte counts. Helpers build the inputs and widen each read pixel to RGBA, so one
 * comparison serves every pixel format.
 */
#include "photo/apply_preset.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "photo/geometry.hpp"
#include "support/temp_dir.hpp"

namespace velmora::photo {
namespace {

using image::Image;
using image::PixelFormat;
using Pixel = std::array<std::uint8_t, 4>;

// The result is dereferenced unchecked, so callers must pass a size that Image::filled accepts.
Image solid(std::uint32_t w, std::uint32_t h, Pixel colour, PixelFormat format = PixelFormat::Rgb8) {
  return *Image::filled(w, h, format, colour);
}

// Fine random grain: hard to compress, so file sizes react to the quality.
Image noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 7) {
  // The fixed seed gives the same grain on each run of one build. The distribution's algorithm is
  // left to the standard library, so another library may give other pixels; tests must measure
  // sizes rather than write them down.
  Image img = *Image::create(w, h, PixelFormat::Rgb8);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 255);
  for (std::uint8_t& s : img.pixels()) s = static_cast<std::uint8_t>(d(rng));
  return img;
}

// Leaves fill at the Preset default, so a test that needs another canvas sets it afterwards. A
// max_kb of 0 means no size limit, and h is 0 for the modes that take only a width or a long side.
Preset preset(std::string mode, std::uint32_t w, std::uint32_t h, std::uint32_t max_kb = 0) {
  Preset p;
  p.id = "test";
  p.mode = preset_mode_of(mode);
  p.width = w;
  p.height = h;
  p.max_kb = max_kb;
  return p;
}

// Only the format differs from the defaults, which write JPEG. With PNG a pixel read back equals
// the pixel drawn, so tests can use EXPECT_EQ on colours.
PhotoOptions png_options() {
  PhotoOptions o;
  o.format = "png";
  return o;
}

// Returns a value, so it cannot use ASSERT, which needs a void function. A failed decode is
// recorded and an empty image handed back; the caller carries on with that image.
Image decoded(const PresetOutput& out) {
  auto img = image::decode_image(out.bytes);
  EXPECT_TRUE(img) << img.error();
  return img ? std::move(*img) : Image{};
}

// Widens the pixel to RGBA: a missing alpha reads as 255 and a grey value is repeated in all three
// colours. The coordinates are not checked and must lie inside the image.
Pixel at(const Image& img, std::uint32_t x, std::uint32_t y) {
  Pixel p{0, 0, 0, 255};
  const std::uint8_t* s = img.row(y) + std::size_t{x} * img.channels();
  for (std::uint32_t c = 0; c < img.channels(); ++c) p[c] = s[c];
  if (img.channels() == 1) p[1] = p[2] = p[0];
  return p;
}

constexpr Pixel kRed{200, 30, 40, 255};
constexpr Pixel kWhite{255, 255, 255, 255};

TEST(FitCanvas, CentresAWidePhotoOnWhiteOrTransparent) {
  // 300 x 100 on a 100 x 100 preset: the photo 100 x 33 at (0, 33).
  const Image photo = solid(300, 100, kRed);
  struct Case {
    const char* fill;
    Pixel background;
  };
  // Any fill name that is not known falls back to white, which the last case pins down.
  const Case cases[] = {{"white", kWhite}, {"transparent", {0, 0, 0, 0}}, {"anything", kWhite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill);
    const auto canvas = fit_canvas(photo.view(), 100, 100, c.fill);
    ASSERT_TRUE(canvas) << canvas.error();
    ASSERT_EQ(canvas->format(), PixelFormat::Rgba8);
    ASSERT_EQ(canvas->width(), 100u);
    ASSERT_EQ(canvas->height(), 100u);
    // The four samples sit on both sides of each edge: the photo covers rows 33 to 65, so 32 and
    // 66 are the nearest background rows.
    EXPECT_EQ(at(*canvas, 50, 32), c.background);
    EXPECT_EQ(at(*canvas, 50, 33), kRed);
    EXPECT_EQ(at(*canvas, 0, 65), kRed);
    EXPECT_EQ(at(*canvas, 99, 66), c.background);
  }
}

TEST(FitCanvas, BlurFillsAboveAndBelowWithTheDarkenedPhoto) {
  // A uniform landscape photo on a 9:16 canvas: the blurred copy keeps the colour, darkened by 0.75.
  const Image photo = solid(192, 108, {200, 100, 41, 255});
  const auto canvas = fit_canvas(photo.view(), 108, 192, "blur");
  ASSERT_TRUE(canvas) << canvas.error();
  // Each channel is cut down to a whole number after darkening: 41 x 0.75 = 30.75 gives 30, not
  // 31. The value 41 is what makes the rounding visible, as 200 and 100 give whole results.
  const Pixel dark{150, 75, 30, 255};
  EXPECT_EQ(at(*canvas, 54, 0), dark);
  EXPECT_EQ(at(*canvas, 54, 191), dark);
  // The sharp photo is laid over the blurred copy at full brightness: 108 x 108 / 192 = 60.75
  // rounds to 61 rows, and (192 - 61) / 2 puts the first at 65 and the last at 125.
  EXPECT_EQ(at(*canvas, 54, 96), (Pixel{200, 100, 41, 255}));
  // The photo fills the width: 108 x 61 at y = 65.
  EXPECT_EQ(at(*canvas, 54, 64), dark);
  EXPECT_EQ(at(*canvas, 54, 65), (Pixel{200, 100, 41, 255}));
  EXPECT_EQ(at(*canvas, 54, 125), (Pixel{200, 100, 41, 255}));
  EXPECT_EQ(at(*canvas, 54, 126), dark);
}

TEST(CropFill, CutsTheWindowAroundTheFocusPoint) {
  // Left sixth blue, rest red; a square crop of 400 x 300 is 300 wide.
  Image photo = solid(400, 300, kRed);
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 50; ++x) std::copy_n(Pixel{0, 0, 255, 255}.data(), 3, photo.row(y) + x * 3);
  }
  // The focus is the wanted centre as a share of the width: 400 x 0.5 - 150 = 50. Blue ends at
  // column 49, so the exact red at column 0 also shows that scaling does not mix in pixels from
  // outside the window.
  const auto centred = crop_fill(photo.view(), 100, 100, 0.5f, 0.5f);  // window x = 50
  ASSERT_TRUE(centred) << centred.error();
  EXPECT_EQ(at(*centred, 0, 50), kRed);
  // The centre would be at 0, giving a start of -150, which is held at 0. The 50 blue columns of
  // the 300 wide window become about 17 of the 100 output columns.
  const auto left = crop_fill(photo.view(), 100, 100, 0.0f, 0.5f);  // window x = 0: a sixth is blue
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(at(*left, 0, 50), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(at(*left, 99, 50), kRed);
}

TEST(ApplyPreset, GivesEachModeItsSize) {
  struct Case {
    const char* name;
    Size src;
    Preset preset;
    PhotoOptions options;
    Size out;
  };
  // auto_fit is on by default, so the 3:1 photo is normally fitted on a canvas. Switching it off
  // forces the crop; both ways the output must have the preset's size.
  PhotoOptions no_auto_fit = png_options();
  no_auto_fit.auto_fit = false;
  const Case cases[] = {
      {"crop 4:3 to a square", {400, 300}, preset("crop", 100, 100), png_options(), {100, 100}},
      {"wide photo fitted on the crop preset's canvas", {300, 100}, preset("crop", 100, 100), png_options(), {100, 100}},
      {"wide photo cropped without autoFit", {300, 100}, preset("crop", 100, 100), no_auto_fit, {100, 100}},
      {"fit enlarges", {50, 50}, preset("fit", 100, 100), png_options(), {100, 100}},
      {"width shrinks", {172, 100}, preset("width", 86, 0), png_options(), {86, 50}},
      {"width enlarges", {43, 25}, preset("width", 86, 0), png_options(), {86, 50}},
      {"long keeps a smaller photo", {120, 80}, preset("long", 192, 0), png_options(), {120, 80}},
      {"long limits the long side", {300, 400}, preset("long", 192, 0), png_options(), {144, 192}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image photo = solid(c.src.width, c.src.height, kRed);
    const auto out = apply_preset(photo.view(), c.preset, c.options, 0.5f, 0.5f);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->format, "png");
    // PNG has no quality setting, so 100 is reported whatever the options hold.
    EXPECT_EQ(out->quality, 100);
    EXPECT_FALSE(out->over_limit);
    EXPECT_EQ((Size{out->width, out->height}), c.out);
    // The reported size and the size in the encoded file are checked apart, so the two cannot
    // drift from each other unnoticed.
    const Image back = decoded(*out);
    EXPECT_EQ((Size{back.width(), back.height()}), c.out);
  }
}

TEST(ApplyPreset, FittedCropPresetKeepsTheWhiteBorderAndPngKeepsAlpha) {
  const Image photo = solid(300, 100, kRed);
  const auto out = apply_preset(photo.view(), preset("crop", 100, 100), png_options(), 0.5f, 0.5f);
  ASSERT_TRUE(out) << out.error();
  const Image back = decoded(*out);
  // The canvas is RGBA even when it is filled with white, and the PNG keeps that fourth channel.
  ASSERT_EQ(back.format(), PixelFormat::Rgba8);
  // The photo is fitted to 100 x 33 at row 33, so row 10 is border and row 50 is photo. A crop
  // would have made row 10 red.
  EXPECT_EQ(at(back, 50, 10), kWhite);
  EXPECT_EQ(at(back, 50, 50), kRed);

  Preset transparent = preset("fit", 100, 100);
  transparent.fill = "transparent";  // the preset's own fill wins over the options'
  const auto clear = apply_preset(photo.view(), transparent, png_options(), 0.5f, 0.5f);
  ASSERT_TRUE(clear) << clear.error();
  EXPECT_EQ(at(decoded(*clear), 50, 10)[3], 0);
}

TEST(ApplyPreset, DrawsTheWatermarkAtItsCorner) {
  testing::TempDir dir;
  // The logo is twice as wide as it is high. Its width is set from the picture, 1000 x 0.18 = 180,
  // and its height follows as 90.
  const auto logo_path = dir / "logo.png";
  ASSERT_TRUE(image::save_image(solid(90, 45, {0, 0, 255, 255}).view(), logo_path));
  const Image photo = solid(1000, 800, kWhite);
  PhotoOptions o = png_options();
  o.watermark = Watermark{logo_path.string(), 0.18f, "tl", 1.0f};
  const auto out = apply_preset(photo.view(), preset("long", 1000, 0), o, 0.5f, 0.5f);
  ASSERT_TRUE(out) << out.error();
  const Image back = decoded(*out);
  // Logo 180 x 90 at (24, 24).
  const Pixel blue{0, 0, 255, 255};
  // Samples straddle the left, right, top and bottom edges: the logo covers columns 24 to 203 and
  // rows 24 to 113, and the pixel next to each edge must stay white.
  EXPECT_EQ(at(back, 23, 30), kWhite);
  EXPECT_EQ(at(back, 24, 30), blue);
  EXPECT_EQ(at(back, 203, 30), blue);
  EXPECT_EQ(at(back, 204, 30), kWhite);
  EXPECT_EQ(at(back, 30, 23), kWhite);
  EXPECT_EQ(at(back, 30, 113), blue);
  EXPECT_EQ(at(back, 30, 114), kWhite);

  o.watermark->opacity = 0.5f;  // alpha 255 x 0.5 = 127
  o.watermark->position = "br";
  const auto faded = apply_preset(photo.view(), preset("long", 1000, 0), o, 0.5f, 0.5f);
  ASSERT_TRUE(faded) << faded.error();
  // The last pixel the logo covers in the bottom right corner, (975, 775). Blending blue over
  // white at alpha 127 leaves red at 255 x 128 / 255 = 128, while blue is 255 in both and stays
  // there.
  const Pixel mixed = at(decoded(*faded), 1000 - 24 - 1, 800 - 24 - 1);
  EXPECT_NEAR(mixed[0], 128, 1);
  EXPECT_NEAR(mixed[2], 255, 1);

  o.watermark->path = "   ";  // blank: nothing drawn, no error
  const auto none = apply_preset(photo.view(), preset("long", 1000, 0), o, 0.5f, 0.5f);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(at(decoded(*none), 30, 30), kWhite);
}

TEST(ApplyPreset, UnreadableLogoFailsTheOutput) {
  testing::TempDir dir;
  PhotoOptions o;
  // A watermark path that is set but cannot be opened fails the whole output, so no picture is
  // delivered without its logo. A blank path, in contrast, means no watermark was asked for.
  o.watermark = Watermark{(dir / "missing.png").string(), 0.2f, "br", 1.0f};
  const auto out = apply_preset(solid(100, 100, kRed).view(), preset("long", 100, 0), o, 0.5f, 0.5f);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "로고를 열 수 없어요: 파일이 없어요");
}

TEST(ApplyPreset, RefusesOutputsThatCannotBeHeld) {
  const Image photo = solid(40, 30, kRed);
  struct Case {
    const char* name;
    Preset preset;
    const char* error;
  };
  // The messages carry the computed output size, not the preset's fields: 40 x 30 at a width of
  // 200000 gives 200000 x 150000. The square canvas would need 40 GB at four bytes a pixel. A zero
  // side gets its own message.
  const Case cases[] = {
      {"canvas over the memory limit", preset("fit", 100000, 100000),
       "결과 사진이 너무 커요 (100000×100000). 규격의 가로·세로를 줄여 주세요"},
      {"width mode over the limit", preset("width", 200000, 0),
       "결과 사진이 너무 커요 (200000×150000). 규격의 가로·세로를 줄여 주세요"},
      {"zero width", preset("crop", 0, 100), "규격의 가로나 세로가 0이라 사진을 만들 수 없어요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = apply_preset(photo.view(), c.preset, {}, 0.5f, 0.5f);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error);
  }
}

TEST(ApplyPreset, JpegQualityIsClampedAndGreyIsWrittenAsColour) {
  PhotoOptions low;
  // Below the lowest quality that is used, so 20 is raised to 45, and the result reports the value
  // really used.
  low.quality = 20;
  const auto out = apply_preset(solid(64, 48, {90, 90, 90, 255}, PixelFormat::Grey8).view(),
                                preset("long", 64, 0), low, 0.5f, 0.5f);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->format, "jpg");
  EXPECT_EQ(out->quality, 45);
  EXPECT_FALSE(out->over_limit);
  // The grey source has one channel, but the file decodes to three.
  EXPECT_EQ(decoded(*out).format(), PixelFormat::Rgb8);
}

// JPEG has no alpha: transparent parts come out white, half-transparent ones lightened, never black.
TEST(ApplyPreset, JpegLaysATransparentPictureOnWhite) {
  // The clear pixels are black underneath, so an encoder that merely dropped the alpha would turn
  // them black.
  Image photo = solid(100, 100, {0, 0, 0, 0}, PixelFormat::Rgba8);
  for (std::uint32_t y = 40; y < 60; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      std::uint8_t* px = photo.row(y) + std::size_t{x} * 4;
      // Rows 40 to 49 are opaque and rows 50 to 59 half transparent, so one picture holds clear,
      // solid and mixed parts.
      px[0] = 200, px[1] = 30, px[2] = 40, px[3] = y < 50 ? 255 : 128;
    }
  }
  PhotoOptions jpeg;
  jpeg.quality = 100;
  struct Case {
    const char* name;
    Preset preset;
  };
  Preset transparent_fit = preset("fit", 100, 100);
  transparent_fit.fill = "transparent";
  // The two presets reach the JPEG encoder by different ways: one keeps the photo's own pixels and
  // size, the other draws it on a transparent canvas first. Both must end on white.
  const Case cases[] = {{"kept as it is", preset("long", 100, 0)}, {"on a transparent canvas", transparent_fit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = apply_preset(photo.view(), c.preset, jpeg, 0.5f, 0.5f);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->format, "jpg");
    const Image back = decoded(*out);
    // JPEG is lossy even at quality 100, so each colour may be off by 4. Alpha is left out, as the
    // file has none.
    const auto near = [](Pixel got, Pixel want) {
      for (int i = 0; i < 3; ++i) {
        if (std::abs(int{got[i]} - int{want[i]}) > 4) return false;
      }
      return true;
    };
    EXPECT_TRUE(near(at(back, 0, 0), kWhite));
    EXPECT_TRUE(near(at(back, 50, 45), kRed));
    // Alpha 128 over white: 200 x 128 / 255 + 127 is about 227, and likewise 30 and 40 become
    // about 142 and 147, within the tolerance.
    EXPECT_TRUE(near(at(back, 50, 55), Pixel{228, 142, 147, 255}));
  }
}

TEST(ApplyPreset, SearchesTheHighestQualityUnderTheCap) {
  const Image photo = noise(320, 240);
  // Indexed by quality directly; entries outside 45 to 88 stay 0 and must not be searched.
  std::vector<std::size_t> sizes(101);
  for (int q = 45; q <= 88; ++q) sizes[q] = image::encode_jpeg(photo.view(), q)->size();
  // Real encoders are not always monotonic; the search's answer is exact where they are.
  for (int q = 46; q <= 88; ++q) ASSERT_GT(sizes[q], sizes[q - 1]) << "quality " << q;

  Preset capped = preset("crop", 320, 240);
  capped.max_kb = static_cast<std::uint32_t>(sizes[70] / 1024);  // largest whole KiB at or below q70's size
  const std::uint64_t cap = std::uint64_t{capped.max_kb} * 1024;
  // Finds the first size above the cap and steps back one, which is the highest quality that still
  // fits. If q70 took 50000 bytes, the cap would be 48 KiB = 49152 bytes, so the answer would be
  // 69 or lower. The range must be rising, which the loop above has asserted.
  const int expected = static_cast<int>(std::upper_bound(sizes.begin() + 45, sizes.begin() + 89, cap,
                                                         [](std::uint64_t c, std::size_t s) { return c < s; }) -
                                        sizes.begin()) - 1;
  const auto out = apply_preset(photo.view(), capped, {}, 0.5f, 0.5f);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->quality, expected);
  EXPECT_FALSE(out->over_limit);
  EXPECT_LE(out->bytes.size(), cap);
  // The preset has the photo's own size and aspect, so the pixels reach the encoder unchanged and
  // the output must match the direct encoding byte for byte in length.
  EXPECT_EQ(out->bytes.size(), sizes[expected]);
}

TEST(ApplyPreset, ShrinksOnlyModesWithAFreeSizeWhenNothingFits) {
  const Image photo = noise(600, 400);
  const std::size_t at45 = image::encode_jpeg(photo.view(), 45)->size();
  // Low enough that no allowed quality fits at full size, so only a smaller picture can meet the
  // cap.
  const std::uint32_t cap_kb = static_cast<std::uint32_t>(at45 / 1024 / 3);  // a third of the file at 45

  // A crop preset keeps its size and reports the file at 45 as over the cap.
  const auto crop = apply_preset(photo.view(), preset("crop", 600, 400, cap_kb), {}, 0.5f, 0.5f);
  ASSERT_TRUE(crop) << crop.error();
  EXPECT_EQ(crop->quality, 45);
  EXPECT_TRUE(crop->over_limit);
  EXPECT_EQ((Size{crop->width, crop->height}), (Size{600, 400}));

  // The long-side mode shrinks by 0.85 steps until the file fits.
  const auto long_side = apply_preset(photo.view(), preset("long", 600, 0, cap_kb), {}, 0.5f, 0.5f);
  ASSERT_TRUE(long_side) << long_side.error();
  EXPECT_FALSE(long_side->over_limit);
  EXPECT_LE(long_side->bytes.size(), std::uint64_t{cap_kb} * 1024);
  // Replays the shrinking from the full size, 600 x 400 then 510 x 340 and so on, until it reaches
  // the output's width. The heights must then agree too, which shows each step was taken from the
  // previous size and none was made up.
  Size step{600, 400};
  while (step.width > long_side->width) step = shrink_step(step);
  EXPECT_EQ(step, (Size{long_side->width, long_side->height}));
  EXPECT_LT(long_side->width, 600u);

  // Below 200 pixels of width the shrinking stops and the file at 45 is over the cap.
  const auto tiny = apply_preset(photo.view(), preset("width", 600, 0, 1), {}, 0.5f, 0.5f);
  ASSERT_TRUE(tiny) << tiny.error();
  EXPECT_TRUE(tiny->over_limit);
  EXPECT_EQ(tiny->quality, 45);
  // The last step starts at a width of 200 or more, and 200 x 0.85 = 170, so the final width lies
  // from 170 to 199.
  EXPECT_LT(tiny->width, 200u);
  EXPECT_GE(tiny->width, 170u);
}

TEST(ApplyPreset, PngOverTheCapIsReportedNotShrunk) {
  // Random pixels hardly compress: the raw data is 600 x 600 x 3 = 1080000 bytes against a cap of
  // 102400. The long mode would shrink a JPEG here, so an unchanged size shows that PNG is left
  // out of the search.
  const Image photo = noise(600, 600);
  const auto out = apply_preset(photo.view(), preset("long", 600, 0, 100), png_options(), 0.5f, 0.5f);
  ASSERT_TRUE(out) << out.error();
  EXPECT_GT(out->bytes.size(), 100u * 1024);
  EXPECT_TRUE(out->over_limit);
  EXPECT_EQ(out->quality, 100);
  EXPECT_EQ((Size{out->width, out->height}), (Size{600, 600}));
}

}  // namespace
}  // namespace velmora::photo
