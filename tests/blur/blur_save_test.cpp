/*
 * Runs the `blur_save` command through a test app and checks three things: the reply, the file on
 * disk and the log line a failure leaves. The fixture writes a 30 x 30 PNG before each save test;
 * the test passes a photo as JSON and, where pixels matter, reopens the PNG and compares it byte
 * by byte with a picture built in memory. JPEG output is lossy, so only its first bytes are
 * checked. The last two tests need no app: they feed JSON straight to the readers of photos and
 * options and compare values or error texts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blur/blur.hpp"
#include "support/log_tail.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace velmora::blur {
namespace {

namespace fs = std::filesystem;
using json::Json;

// A 30 x 30 picture whose pixels all differ; with alpha when asked (every pixel transparent).
image::Image picture(bool alpha) {
  const image::PixelFormat format = alpha ? image::PixelFormat::Rgba8 : image::PixelFormat::Rgb8;
  image::Image p = *image::Image::create(30, 30, format);
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 30; ++x) {
      std::uint8_t* px = p.row(y) + std::size_t{x} * p.channels();
      // The largest value is 29 * 8 = 232, which fits a byte, so nothing wraps and the red and
      // green pair stays unique to its column and row.
      px[0] = static_cast<std::uint8_t>(x * 8);
      px[1] = static_cast<std::uint8_t>(y * 8);
      px[2] = 77;
      // Alpha 0 leaves the colour bytes alone, so both forms of the picture hold the same colours.
      // The transparency test relies on that.
      if (alpha) px[3] = 0;
    }
  }
  return p;
}

// The size is stated as 30 x 30 without reading the file, so a path that does not exist can be
// passed too.
Json photo_arg(const fs::path& path, const std::string& name, std::vector<Spot> spots) {
  return photo_json(Photo{path.string(), name, 30, 30, std::move(spots)});
}

// A failed open is recorded and gives a default image, so the caller can go on. EXPECT is used
// because ASSERT can return only from a void function.
image::Image reopen(const fs::path& path) {
  auto opened = image::open_image_file(path);
  EXPECT_TRUE(opened) << opened.error();
  return opened ? std::move(*opened) : image::Image{};
}

class BlurSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { logging::set_log_path(log_dir_.path() / "velmora.log"); }

  void SetUp() override {
    original_ = app_.dir() / "in" / "IMG_01.png";
    fs::create_directories(original_.parent_path());
    // A fatal failure here makes gtest skip the test body, so no test runs without its original.
    ASSERT_TRUE(image::save_image(picture(false).view(), original_));
  }
  fs::path mosaic_dir() { return app_.dir() / "home" / "Velmora" / "모자이크"; }

  // Static because SetUpTestSuite runs without a fixture object and the log folder must last for
  // the whole suite, while app_ is built anew for each test.
  static testing::TempDir log_dir_;
  testing::TestApp app_;
  fs::path original_;
};

testing::TempDir BlurSave::log_dir_;

TEST_F(BlurSave, DefaultNameGoesToTheMosaicFolderAndNeverReplacesAFile) {
  const Spot face{"face", 0.0f, 0.0f, 1.0f, 1.0f, true};
  // The file on disk is a PNG but the name says .JPG. The expected file takes its stem from the
  // name, adds the suffix and ends in a lower-case .jpg.
  const Json first = app_.value("blur_save", {{"photo", photo_arg(original_, "IMG_01.JPG", {face})}});
  EXPECT_EQ(first, (mosaic_dir() / "IMG_01_모자이크.jpg").string());
  // An `out` of blanks counts as no `out`. The default name is now taken, so the number 2 is added
  // to it.
  const Json second =
      app_.value("blur_save", {{"photo", photo_arg(original_, "IMG_01.JPG", {face})}, {"out", "   "}});
  EXPECT_EQ(second, (mosaic_dir() / "IMG_01_모자이크2.jpg").string());
  const auto jpeg = files::read_all(second.get<std::string>());
  ASSERT_TRUE(jpeg);
  // These two bytes start every JPEG stream, so the content is JPEG and not just the extension.
  EXPECT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
  // The original is untouched.
  const image::Image kept = reopen(original_);
  const image::Image made = picture(false);
  EXPECT_TRUE(std::equal(kept.pixels().begin(), kept.pixels().end(), made.pixels().begin(), made.pixels().end()));
}

TEST_F(BlurSave, GivenOutGetsTheMosaicOfTheReopenedPicture) {
  const fs::path out = app_.dir() / "out.png";
  // One area is on and one is off. The same two go to the command and to apply_mosaic, so the
  // saved file must match that function for both without pixel values being listed here.
  const Spot spots[] = {{"manual", 0.1f, 0.1f, 0.6f, 0.6f, true}, {"face", 0.5f, 0.5f, 0.9f, 0.9f, false}};
  // An empty name is accepted when `out` gives the path.
  const Json args = {{"photo", photo_arg(original_, "", {spots[0], spots[1]})}, {"out", out.string()}};
  EXPECT_EQ(app_.value("blur_save", args), out.string());
  image::Image expected = picture(false);
  apply_mosaic(expected, spots);
  const image::Image saved = reopen(out);
  EXPECT_TRUE(std::equal(saved.pixels().begin(), saved.pixels().end(), expected.pixels().begin(),
                         expected.pixels().end()));
}

TEST_F(BlurSave, TransparencyIsDroppedKeepingTheStoredColours) {
  const fs::path rgba = app_.dir() / "in" / "clear.png";
  ASSERT_TRUE(image::save_image(picture(true).view(), rgba));
  const fs::path out = app_.dir() / "clear_out.png";
  app_.value("blur_save", {{"photo", photo_arg(rgba, "clear.png", {})}, {"out", out.string()}});
  const image::Image saved = reopen(out);
  EXPECT_EQ(saved.format(), image::PixelFormat::Rgb8);
  const image::Image made = picture(false);
  // Dropping alpha must keep the colours. Blending these fully transparent pixels onto a
  // background would leave only the background, and the comparison would fail.
  EXPECT_TRUE(std::equal(saved.pixels().begin(), saved.pixels().end(), made.pixels().begin(), made.pixels().end()));
}

TEST_F(BlurSave, FailuresAnswerInKoreanLogOnceAndLeaveNoFile) {
  struct Case {
    const char* name;
    fs::path photo;
    std::optional<std::string> out;
    std::string prefix;
  };
  const Case cases[] = {
      {"missing picture, default name", app_.dir() / "in" / "gone.png", std::nullopt,
       "사진을 열 수 없어요: "},
      {"format that cannot be written", original_, (app_.dir() / "x.mp4").string(), "저장하지 못했어요: "},
      {"out is the original", original_, original_.string(), "저장하지 못했어요: 원본 사진과 같은 파일이에요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened before the command so that the lines checked below belong to this case, although all
    // cases share one log file.
    testing::LogTail log(logging::log_path());
    Json args = {{"photo", photo_arg(c.photo, "IMG_01.png", {})}};
    if (c.out) args["out"] = *c.out;
    const std::string error = app_.error("blur_save", args);
    EXPECT_EQ(error.substr(0, c.prefix.size()), c.prefix) << error;
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[ERROR] 모자이크 저장: " + error});
  }
  // The folder may or may not have been created on the way to a failure; either is accepted as
  // long as no file is in it.
  EXPECT_TRUE(!fs::exists(mosaic_dir()) || fs::is_empty(mosaic_dir()));
  EXPECT_FALSE(fs::exists(app_.dir() / "x.mp4"));
  // The third case names the original as its own output, so this shows that the refusal came
  // before anything was written over it.
  EXPECT_EQ(reopen(original_).width(), 30u);
}

TEST(ReadPhoto, TakesObjectsAndFiveElementArrays) {
  struct Case {
    const char* name;
    Json input;
    std::string fault;  // empty: read
  };
  const Json spot = {{"kind", "manual"}, {"x1", 0.1}, {"y1", 0.2}, {"x2", 0.3}, {"y2", 0.4}};
  // The array form lists path, name, width, height and spots in that order. The object form
  // ignores a field it does not know, here `x`, but refuses a missing one by name.
  const Case cases[] = {
      {"object",
       {{"path", "/a.jpg"}, {"name", "a.jpg"}, {"width", 4u}, {"height", 3u}, {"spots", {spot}}, {"x", 1}},
       ""},
      {"array", Json::array({"/a.jpg", "a.jpg", 4u, 3u, {spot}}), ""},
      {"short array", Json::array({"/a.jpg", "a.jpg", 4u, 3u}),
       "invalid length 4, expected struct Photo with 5 elements"},
      {"missing spots", {{"path", "/a.jpg"}, {"name", "a.jpg"}, {"width", 4u}, {"height", 3u}},
       "missing field `spots`"},
      {"negative width", Json::array({"/a.jpg", "a.jpg", -4, 3u, Json::array()}),
       "invalid value: integer `-4`, expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto photo = read_photo(c.input);
    if (!c.fault.empty()) {
      ASSERT_FALSE(photo);
      EXPECT_EQ(photo.error(), c.fault);
      continue;
    }
    ASSERT_TRUE(photo) << photo.error();
    // Both inputs that can be read describe the same photo, so one set of checks serves them.
    EXPECT_EQ(photo->path, "/a.jpg");
    EXPECT_EQ(photo->width, 4u);
    ASSERT_EQ(photo->spots.size(), 1u);
    EXPECT_TRUE(photo->spots[0].on);  // absent `on` means on
    EXPECT_EQ(photo->spots[0].x2, 0.3f);
  }
}

TEST(ReadBlurOptions, FillsDefaultsFromObjectsArraysAndNothing) {
  struct Case {
    const char* name;
    std::optional<Json> input;
    std::vector<bool> expected;  // faces, plates, people, keepAudio; empty: refused
    std::string fault;
  };
  // A short array sets its leading options and the rest keep their defaults: {false} turns faces
  // off, while plates stays true and the other two stay false. An empty array is refused, although
  // an absent or null argument gives all the defaults.
  const Case cases[] = {
      {"absent", std::nullopt, {true, true, false, false}, ""},
      {"null", Json(nullptr), {true, true, false, false}, ""},
      {"partial object", Json{{"people", true}, {"other", 1}}, {true, true, true, false}, ""},
      {"full object", Json{{"faces", false}, {"plates", false}, {"people", true}, {"keepAudio", true}},
       {false, false, true, true}, ""},
      {"one element", Json::array({false}), {false, true, false, false}, ""},
      {"four elements", Json::array({false, false, true, true}), {false, false, true, true}, ""},
      {"five elements", Json::array({true, true, true, true, true}), {},
       "invalid length 5, expected 1 to 4 booleans"},
      {"empty array", Json::array(), {}, "invalid length 0, expected 1 to 4 booleans"},
      {"not a boolean", Json{{"faces", 1}}, {}, "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for an absent argument, which is a different input from a JSON null.
    const auto o = read_blur_options(c.input ? &*c.input : nullptr);
    if (c.expected.empty()) {
      ASSERT_FALSE(o);
      EXPECT_EQ(o.error(), c.fault);
      continue;
    }
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ((std::vector<bool>{o->faces, o->plates, o->people, o->keep_audio}), c.expected);
  }
}

}  // namespace
}  // namespace velmora::blur
