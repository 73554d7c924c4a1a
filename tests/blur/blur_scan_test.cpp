#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "blur/blur.hpp"
#include "blur/detector_card.hpp"
#include "support/log_tail.hpp"
#include "support/log_watch.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace velmora::blur {
namespace {

namespace fs = std::filesystem;
using json::Json;

fs::path fixture(const std::string& name) { return fs::path(VELMORA_FIXTURES_DIR) / "models" / name; }

// A w x h picture, olive (blue 40, never a face to the stand-in), with a pure blue 16 x 16 square at
// (x, y), multiples of 64: the scan searches a picture this small at twice its size, where the square
// fills the 32-px cell at (2 x, 2 y) that the face stand-in finds, and no cell holds part of it.
image::Image picture_with_face(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) {
  image::Image p = *image::Image::filled(w, h, image::PixelFormat::Rgb8, {120, 120, 40, 0});
  for (std::uint32_t row = y; row < y + 16; ++row) {
    for (std::uint32_t col = x; col < x + 16; ++col) {
      std::uint8_t* px = p.row(row) + std::size_t{col} * 3;
      px[0] = 0;
      px[1] = 0;
      px[2] = 255;
    }
  }
  return p;
}

// The JPEG with an APP1 segment whose EXIF block holds only the orientation tag 6 (turn clockwise).
std::string turned_jpeg(const image::ImageView& picture) {
  const auto jpeg = image::encode_jpeg(picture, 95);
  EXPECT_TRUE(jpeg);
  static constexpr unsigned char kApp1[] = {
      0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', '*', 0, 8, 0, 0, 0,
      1,    0,    0x12, 0x01, 3,   0,   1,   0,   0, 0, 6,   0,   0,   0, 0, 0, 0, 0};
  std::string out(reinterpret_cast<const char*>(jpeg->data()), 2);
  out.append(reinterpret_cast<const char*>(kApp1), sizeof kApp1);
  out.append(reinterpret_cast<const char*>(jpeg->data()) + 2, jpeg->size() - 2);
  return out;
}

class BlurScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::test_program_log(); }

  void SetUp() override {
    fs::create_directories(models());
    fs::create_directories(app_.dir() / "in");
  }
  fs::path models() const { return app_.dir() / "models"; }
  void add_face_model() { fs::copy_file(fixture("face_yunet.onnx"), models() / "face_yunet.onnx"); }
  void add_detector(const std::string& model) { testing::write_yolox_card(models(), model); }

  testing::TestApp app_;
};

TEST_F(BlurScan, RepliesThePhotoWithFacesThenPeopleInEveryOptionsForm) {
  add_face_model();
  add_detector("yolox_vehicles.onnx");
  const fs::path path = app_.dir() / "in" / "street:1.png";
  ASSERT_TRUE(image::save_image(picture_with_face(128, 128, 64, 64).view(), path));
  const Spot face{"face", 0.5f, 0.5f, 0.625f, 0.625f, true};
  const Spot person{"person", 0.625f, 0.125f, 0.875f, 0.375f, true};
  struct Case {
    const char* name;
    Json options;  // null: left out
    std::vector<Spot> spots;
  };
  // No text detector is installed, so the car is never searched for plates.
  const Case cases[] = {
      {"left out: faces only", nullptr, {face}},
      {"null", Json(nullptr), {face}},
      {"object", {{"people", true}, {"unknown", 1}}, {face, person}},
      {"array of three", Json::array({true, true, true}), {face, person}},
      {"array of one", Json::array({false}), {}},
      {"people without faces", Json::array({false, false, true, false}), {person}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json args = {{"path", path.string()}};
    if (!std::string(c.name).starts_with("left out")) args["options"] = c.options;
    const Json reply = app_.value("blur_scan", args);
    EXPECT_EQ(json::dump(reply), json::dump(photo_json(Photo{path.string(), "street_1.png", 128, 128, c.spots})));
  }
}

// Scans without faces never need the face model, a scan with faces names the one the installer
// puts in place, and once a face model is there faces are found beside the detector already loaded.
TEST_F(BlurScan, PeopleAreFoundWithoutTheFaceModelWhichOnlyAFaceSearchNeeds) {
  add_detector("yolox_vehicles.onnx");
  const fs::path path = app_.dir() / "in" / "street.png";
  ASSERT_TRUE(image::save_image(picture_with_face(128, 128, 64, 64).view(), path));
  const Spot face{"face", 0.5f, 0.5f, 0.625f, 0.625f, true};
  const Spot person{"person", 0.625f, 0.125f, 0.875f, 0.375f, true};
  const auto args = [&](bool faces) {
    return Json{{"path", path.string()}, {"options", {{"faces", faces}, {"people", true}}}};
  };
  const auto expect_spots = [&](bool faces, std::vector<Spot> spots) {
    EXPECT_EQ(json::dump(app_.value("blur_scan", args(faces))),
              json::dump(photo_json(Photo{path.string(), "street.png", 128, 128, std::move(spots)})));
  };

  EXPECT_EQ(json::dump(app_.value("blur_models", Json::object())), R"({"faces":false})");
  expect_spots(false, {person});
  EXPECT_EQ(app_.error("blur_scan", args(true)),
            "모델 로드 실패: 모델 파일이 없습니다: " + (models() / "face_centerface.onnx").string() +
                "\n→ 얼굴 찾기 모델은 모델 설치(scripts/download_models.sh)가 받아 와요. 설치를 다시 실행하거나, YuNet "
                "얼굴 검출 모델(ONNX)을 이 폴더에 face_yunet.onnx 라는 이름으로 넣어 주세요. 그 전에는 '얼굴' 을 끄면 "
                "번호판과 사람은 가릴 수 있어요.");
  expect_spots(false, {person});

  add_face_model();
  EXPECT_EQ(json::dump(app_.value("blur_models", Json::object())), R"({"faces":true})");
  expect_spots(true, {face, person});
}

TEST_F(BlurScan, ScansTheUprightPictureAndSaveMosaicsTheSameFrame) {
  add_face_model();
  // Stored 128 x 64 with the square at the top left; upright it is 64 x 128 with the square at the
  // top right.
  const fs::path path = app_.dir() / "in" / "phone.jpg";
  ASSERT_TRUE(files::atomic_write(path, turned_jpeg(picture_with_face(128, 64, 0, 0).view())));
  const Json photo = app_.value("blur_scan", {{"path", path.string()}});
  EXPECT_EQ(photo.at("width"), 64);
  EXPECT_EQ(photo.at("height"), 128);
  EXPECT_EQ(json::dump(photo.at("spots")), json::dump(Json::array({records::marked_area_json({"face", 0.75f, 0.0f, 1.0f, 0.125f, true})})));

  // The save takes the photo as the page sends it back, here in its array form.
  const fs::path out = app_.dir() / "phone_out.png";
  const Json as_array = Json::array({photo["path"], photo["name"], photo["width"], photo["height"], photo["spots"]});
  EXPECT_EQ(app_.value("blur_save", {{"photo", as_array}, {"out", out.string()}}), out.string());
  auto saved = image::open_image_file(out);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->width(), 64u);
  EXPECT_EQ(saved->height(), 128u);
}

TEST_F(BlurScan, FailuresAnswerTheirTextAndLogOnlyPictureWork) {
  struct Case {
    const char* name;
    bool face_model;
    std::string detector;  // empty: none
    std::string file;      // under in/; written only when `write`
    bool write;
    std::string prefix;
    bool logged;
    bool weights = true;  // false: the detector's card without its model file
  };
  const Case cases[] = {
      {"no face model", false, "", "a.png", true, "모델 로드 실패: 모델 파일이 없습니다: ", false},
      {"missing picture", true, "", "gone.png", false, "사진을 열 수 없어요: ", true},
      {"detector failure", true, "yolox_416.onnx", "a.png", true, "추론 실패: ", true},
      {"detector card without weights", true, "yolox_vehicles.onnx", "a.png", true,
       "모델 로드 실패: 모델 파일이 없습니다: yolox_vehicles.onnx", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestApp app;
    const fs::path models = app.dir() / "models";
    fs::create_directories(models);
    fs::create_directories(app.dir() / "in");
    if (c.face_model) fs::copy_file(fixture("face_yunet.onnx"), models / "face_yunet.onnx");
    if (!c.detector.empty()) testing::write_yolox_card(models, c.detector);
    if (!c.weights) fs::remove(models / c.detector);
    const fs::path path = app.dir() / "in" / c.file;
    if (c.write) {
      ASSERT_TRUE(image::save_image(picture_with_face(64, 64, 0, 0).view(), path));
    }
    testing::LogTail log(logging::log_path());
    const std::string error = app.error("blur_scan", {{"path", path.string()}, {"options", {{"people", true}}}});
    EXPECT_EQ(error.substr(0, c.prefix.size()), c.prefix) << error;
    // Loading a detector writes its own INFO line; the runtime's line breaks are escaped in the log.
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    std::size_t errors = 0;
    for (std::size_t at = text.find("[ERROR]"); at != std::string::npos; at = text.find("[ERROR]", at + 1)) ++errors;
    EXPECT_EQ(errors, c.logged ? 1u : 0u) << text;
    if (c.logged) {
      EXPECT_NE(text.find("[ERROR] 모자이크 찾기: " + text::escape_display_controls(error) + "\n"), std::string::npos)
          << text;
    }
  }
}

}  // namespace
}  // namespace velmora::blur
