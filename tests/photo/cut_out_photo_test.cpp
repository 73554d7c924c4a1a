/*
 * Follows a cut-out request from the photo options to the options used for the rest of the run.
 * The first tests take the two translations alone: options into a cut-out request, and the framing
 * that came back into adjusted options. The last one runs both around a real session on a small
 * model, and checks that the picture's pixel format agrees with the output format and fill chosen
 * for it.
 */
#include "photo/cut_out_photo.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "engine/models_dir.hpp"
#include "support/temp_dir.hpp"

namespace velmora::photo {
namespace {

namespace fs = std::filesystem;
using cutout::Background;
using cutout::Framing;

// Blur and 70 are values the cut-out never sets itself, so a test can tell whether a field was
// replaced or carried over.
PhotoOptions asked(bool cutout, std::string background) {
  PhotoOptions o;
  o.cutout = cutout;
  o.cutout_bg = std::move(background);
  o.fill = "blur";
  o.quality = 70;
  return o;
}

TEST(CutoutRequest, ReadsTheFlagAndTheBackground) {
  struct Case {
    const char* name;
    PhotoOptions options;
    bool cut_out;
    Background background;
  };
  // The background is read whether or not the flag is on, and only the exact word transparent
  // gives a clear one; even a valid canvas fill such as blur counts as white here.
  const Case cases[] = {
      {"off", asked(false, "transparent"), false, Background::kTransparent},
      {"transparent", asked(true, "transparent"), true, Background::kTransparent},
      {"white", asked(true, "white"), true, Background::kWhite},
      {"anything else is white", asked(true, "blur"), true, Background::kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cutout::CutoutOptions got = cutout_request(c.options);
    EXPECT_EQ(got.cut_out, c.cut_out);
    EXPECT_EQ(got.background, c.background);
  }
}

TEST(OptionsAfterCutout, FramedSubjectsAreFittedWholeOnTheirBackground) {
  struct Case {
    const char* name;
    std::string format_sent;
    Framing framing;
    std::string format, fill;
    bool no_crop;
  };
  // A clear background forces PNG because JPEG has no alpha, while white works with either format
  // and keeps the one sent. Once the subject is framed, no_crop is set so that a crop preset fits
  // it whole and does not cut into it.
  const Case cases[] = {
      {"unchanged", "jpg", Framing::kUnchanged, "jpg", "blur", false},
      {"transparent needs png", "jpg", Framing::kTransparent, "png", "transparent", true},
      {"on white keeps jpg", "jpg", Framing::kOnWhite, "jpg", "white", true},
      {"on white keeps png", "png", Framing::kOnWhite, "png", "white", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoOptions sent = asked(true, "transparent");
    sent.format = c.format_sent;
    const PhotoOptions got = options_after_cutout(sent, c.framing);
    EXPECT_EQ(got.format, c.format);
    EXPECT_EQ(got.fill, c.fill);
    EXPECT_EQ(got.no_crop, c.no_crop);
    // Fields that have nothing to do with the framing must come through as they were sent.
    EXPECT_EQ(got.quality, sent.quality);
    EXPECT_EQ(got.cutout_bg, sent.cutout_bg);
  }
}

// Through the stand-in foreground model, which marks pure red as the subject.
TEST(CutOutPhoto, PassesTheChoiceInAndTheFramingOut) {
  velmora::testing::TempDir models;
  // The model must be stored under this name, as the session is looked up in the folder by file
  // name.
  fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "cutout_red.onnx",
                models / "isnet.onnx");
  cutout::CutoutSlot slot;
  // One session serves all the cases. It is declared outside the loop because cut_out_photo is
  // handed only a plain pointer from it.
  const auto session =
      cutout::ensure_cutout_session(true, slot, engine::ModelsDir::fixed(models.path()));
  ASSERT_TRUE(session) << session.error();

  struct Case {
    const char* name;
    PhotoOptions sent;
    image::PixelFormat pixels;
    std::string format, fill;
    bool no_crop;
  };
  // The last case passes the session too, so it is the flag, not a lack of a model, that leaves
  // the picture and options alone.
  const Case cases[] = {
      {"transparent", asked(true, "transparent"), image::PixelFormat::Rgba8, "png", "transparent",
       true},
      {"white", asked(true, "white"), image::PixelFormat::Rgb8, "jpg", "white", true},
      {"not asked", asked(false, "transparent"), image::PixelFormat::Rgb8, "jpg", "blur", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because the call takes the photo by move.
    auto photo = image::Image::filled(400, 300, image::PixelFormat::Rgb8, {255, 255, 255, 255});
    ASSERT_TRUE(photo);
    for (std::uint32_t y = 100; y < 200; ++y) {  // a red block on white
      std::uint8_t* row = photo->row(y);
      // Clearing green and blue on white leaves 255, 0, 0, the pure red the model looks for.
      for (std::uint32_t x = 100; x < 300; ++x) row[x * 3 + 1] = row[x * 3 + 2] = 0;
    }
    const auto r = cut_out_photo(std::move(*photo), c.sent, session->get());
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->warning.has_value());
    EXPECT_EQ(r->picture.format(), c.pixels);
    EXPECT_EQ(r->options.format, c.format);
    EXPECT_EQ(r->options.fill, c.fill);
    EXPECT_EQ(r->options.no_crop, c.no_crop);
  }
}

}  // namespace
}  // namespace velmora::photo
