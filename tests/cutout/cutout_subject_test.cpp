#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cutout/cutout.hpp"
#include "engine/session.hpp"
#include "engine/session_builder.hpp"
#include "image/image.hpp"

namespace velmora::cutout {
namespace {

namespace fs = std::filesystem;
using image::Image;
using image::PixelFormat;

const fs::path kModels = fs::path(VELMORA_FIXTURES_DIR) / "models";

// Gives null when the file cannot be read or no session can be built from it, so callers check the
// pointer before use.
std::shared_ptr<engine::Session> stand_in(const char* file) {
  const fs::path path = kModels / file;
  auto bytes = engine::read_model_bytes(path);
  if (!bytes) return nullptr;
  auto session = engine::build_cpu_session(*bytes, path, 2);
  if (!session) return nullptr;
  return std::move(*session);
}

// The stand-in marks pure red as foreground and any grey as background.
engine::Session& red_marker() {
  // Built on first use and shared by the tests after that. The function returns a reference and
  // cannot report a failed load, hence the abort.
  static const std::shared_ptr<engine::Session> session = stand_in("cutout_red.onnx");
  if (!session) std::abort();
  return *session;
}

struct Rect {
  std::uint32_t x, y, w, h;
};

// A white photo (or any format) with a red rectangle; `alpha` is the whole photo's own alpha.
Image photo_with_subject(std::uint32_t w, std::uint32_t h, Rect subject,
                         PixelFormat format = PixelFormat::Rgb8, std::uint8_t alpha = 255) {
  auto photo = Image::filled(w, h, format, {255, 255, 255, alpha});
  if (!photo) std::abort();
  const std::uint32_t ch = photo->channels();
  // The rectangle has to lie inside the photo, as nothing here clips it. A width or height of 0
  // skips the loops and gives a photo without a subject.
  for (std::uint32_t y = subject.y; y < subject.y + subject.h; ++y) {
    for (std::uint32_t x = subject.x; x < subject.x + subject.w; ++x) {
      std::uint8_t* p = photo->row(y) + std::size_t{x} * ch;
      // Clearing the second and third channels turns white into red and leaves the photo's alpha
      // alone. This needs a format of at least three channels; with one channel the writes would
      // land on neighbouring pixels.
      p[1] = 0;
      p[2] = 0;
    }
  }
  return std::move(*photo);
}

CutoutOptions cut_out_on(Background background) { return {true, background}; }

std::array<std::uint8_t, 4> pixel(const Image& picture, std::uint32_t x, std::uint32_t y) {
  // Alpha starts at 255 and stays so for a picture without an alpha channel, so opaque pixels of
  // Rgb8 and Rgba8 compare equal.
  std::array<std::uint8_t, 4> out{0, 0, 0, 255};
  const std::uint8_t* p = picture.row(y) + std::size_t{x} * picture.channels();
  for (std::uint32_t c = 0; c < picture.channels(); ++c) out[c] = p[c];
  return out;
}

// 2000 x 1000 photo, 500 x 300 subject: margin round(500 x 0.08) = 40, result 580 x 380.
constexpr Rect kSubject{750, 350, 500, 300};

TEST(CutoutSubject, FramesTheSubjectOnItsBackground) {
  using Pixel = std::array<std::uint8_t, 4>;
  struct Case {
    const char* name;
    Background background;
    Framing framing;
    PixelFormat pixels;
    Pixel margin;
  };
  const Case cases[] = {
      {"transparent", Background::kTransparent, Framing::kTransparent, PixelFormat::Rgba8,
       {0, 0, 0, 0}},
      {"white", Background::kWhite, Framing::kOnWhite, PixelFormat::Rgb8, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = cutout_subject(photo_with_subject(2000, 1000, kSubject),
                                  cut_out_on(c.background), &red_marker());
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->warning.has_value());
    const Image& out = r->picture;
    EXPECT_EQ(out.width(), 580u);
    EXPECT_EQ(out.height(), 380u);
    EXPECT_EQ(out.format(), c.pixels);
    EXPECT_EQ(r->framing, c.framing);

    // The margin: transparent (whatever colour it keeps), or white.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {579u, 379u}, {39u, 190u}}) {
      // With a margin of 40 the subject starts at column 40, so (39, 190) is the last margin
      // column beside it; the other two points are opposite corners.
      Pixel seen = pixel(out, x, y);
      if (c.pixels == PixelFormat::Rgba8) seen = {0, 0, 0, seen[3]};
      EXPECT_EQ(seen, c.margin);
    }
    // Canvas (290, 190) is the photo's (750 + 290 - 40, 350 + 190 - 40) = (1000, 500), the middle
    // of the subject.
    EXPECT_EQ(pixel(out, 290, 190), (Pixel{255, 0, 0, 255}));
  }
}

TEST(CutoutSubject, EdgeStaysSoft) {
  // The mask's own levels become alpha, not a 128 threshold.
  const auto r = cutout_subject(photo_with_subject(2000, 1000, kSubject),
                                cut_out_on(Background::kTransparent), &red_marker());
  ASSERT_TRUE(r.has_value()) << r.error();
  bool soft = false;
  // Row 190 crosses the left and right edges of the subject, near columns 40 and 540. A hard
  // threshold would leave only 0 and 255 along it.
  for (std::uint32_t x = 0; x < r->picture.width(); ++x) {
    const std::uint8_t a = pixel(r->picture, x, 190)[3];
    soft = soft || (a > 0 && a < 255);
  }
  EXPECT_TRUE(soft);
}

TEST(CutoutSubject, PhotoAlphaIsScaledByTheMask) {
  const auto r =
      cutout_subject(photo_with_subject(400, 400, {100, 100, 200, 200}, PixelFormat::Rgba8, 128),
                     cut_out_on(Background::kTransparent), &red_marker());
  ASSERT_TRUE(r.has_value()) << r.error();
  const Image& out = r->picture;
  // In the middle of the subject the mask is full, so the photo's 128 comes through as 128 x 255 /
  // 255 = 128 rather than being replaced by 255.
  EXPECT_EQ(pixel(out, out.width() / 2, out.height() / 2),
            (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
}

TEST(CutoutSubject, UnclearSubjectsLeaveThePhotoAsItWas) {
  struct Case {
    const char* name;
    Rect subject;
    const char* warning;
  };
  // One case for each warning: nothing marked at all, a share of 0.5 percent and a share of 98
  // percent.
  const Case cases[] = {
      {"no subject", {0, 0, 0, 0}, "사진 속 주인공을 뚜렷하게 찾지 못했어요"},
      {"half a percent", {100, 100, 50, 40}, "주인공이 너무 작아요"},  // 2000 / 400000
      {"ninety-eight percent",
       {0, 0, 800, 490},
       "배경과 주인공을 나누지 못했어요"},  // 392000 / 400000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = cutout_subject(photo_with_subject(800, 500, c.subject),
                                  cut_out_on(Background::kTransparent), &red_marker());
    ASSERT_TRUE(r.has_value()) << r.error();
    // Wrapping the expected text in a string compares the characters, not the addresses of two
    // literals.
    EXPECT_EQ(r->warning, std::optional<std::string>(c.warning));
    EXPECT_EQ(r->picture.width(), 800u);
    EXPECT_EQ(r->picture.height(), 500u);
    // A transparent background was asked for, yet the photo keeps its three channels: a refused
    // cutout does not convert the format either.
    EXPECT_EQ(r->picture.format(), PixelFormat::Rgb8);
    EXPECT_EQ(r->framing, Framing::kUnchanged);
  }
}

TEST(CutoutSubject, WithoutSessionOrFlagNothingHappens) {
  const CutoutOptions on = cut_out_on(Background::kTransparent);
  const CutoutOptions off{false, Background::kTransparent};
  // The cast gives both pairs the same type, which the braced list needs for its element type to
  // be deduced; a bare nullptr would make a pair of another type.
  for (const auto& [options, session] :
       {std::pair{on, static_cast<engine::Session*>(nullptr)}, std::pair{off, &red_marker()}}) {
    const auto r =
        cutout_subject(photo_with_subject(300, 200, {100, 50, 100, 100}), options, session);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->warning.has_value());
    EXPECT_EQ(r->picture.width(), 300u);
    // (150, 100) is the middle of the red square in the photo's own coordinates, so nothing was
    // cropped or moved.
    EXPECT_EQ(pixel(r->picture, 150, 100), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(r->framing, Framing::kUnchanged);
  }
}

TEST(CutoutSubject, OutputShorterThanTheMapFailsThePhoto) {
  const std::shared_ptr<engine::Session> short_output = stand_in("cutout_short.onnx");
  ASSERT_NE(short_output, nullptr);
  const auto r = cutout_subject(photo_with_subject(300, 200, {100, 50, 100, 100}),
                                cut_out_on(Background::kWhite), short_output.get());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "배경 지우기 모델의 결과가 모자라요: 값 524288개 (1024×1024개가 필요해요)");
}

}  // namespace
}  // namespace velmora::cutout
