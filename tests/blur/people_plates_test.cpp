#include "blur/people_plates.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "blur/detector_card.hpp"
#include "engine/model_category.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/session_builder.hpp"
#include "engine/text_detection.hpp"
#include "support/temp_dir.hpp"

namespace velmora::blur {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) { return fs::path(VELMORA_FIXTURES_DIR) / "models" / name; }

// The "yolox_s" engine of a 64 x 64 detector stand-in, loaded through its card as the app does.
std::shared_ptr<const engine::OnnxEngine> detector(const std::string& model) {
  testing::TempDir dir;
  testing::write_yolox_card(dir.path(), model);
  const auto models = engine::ModelsDir::fixed(dir.path());
  auto engine = load_engine_by_id(engine::scan_model_registry(models), "yolox_s", true, models);
  EXPECT_TRUE(engine) << engine.error();
  EXPECT_TRUE(engine && *engine);
  return engine ? *engine : nullptr;
}

// An "ocr_korean" engine with only the text detector, or none when `det` is empty.
std::shared_ptr<const engine::OnnxEngine> text_detector(const std::string& det) {
  auto ocr = std::make_shared<engine::OnnxEngine>();
  ocr->card.model_id = "ocr_korean";
  ocr->card.category = engine::ModelCategory::Ocr;
  if (!det.empty()) {
    auto bytes = engine::read_model_bytes(fixture(det));
    EXPECT_TRUE(bytes);
    auto session = engine::build_cpu_session(*bytes, fixture(det), 1);
    EXPECT_TRUE(session);
    if (session) ocr->det_session = std::move(*session);
  }
  return ocr;
}

// White, with a dark 16 x 6 px bar low in the car's half (columns 8..23, rows 52..57): the text
// stand-in maps dark pixels to text.
image::Image street() {
  image::Image picture = *image::Image::filled(64, 64, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  for (std::uint32_t y = 52; y < 58; ++y) {
    for (std::uint32_t x = 8; x < 24; ++x) {
      std::uint8_t* p = picture.row(y) + std::size_t{x} * 3;
      p[0] = p[1] = p[2] = 0;
    }
  }
  return picture;
}

std::string kinds(const std::vector<Spot>& spots) {
  std::string out;
  for (const Spot& s : spots) out += (out.empty() ? "" : ",") + s.kind;
  return out;
}

const Spot kPerson{"person", 0.625f, 0.125f, 0.875f, 0.375f, true};

TEST(DetectPeoplePlates, FindsPeopleAndPlatesAsTheFlagsAndModelsAllow) {
  const auto vehicles = detector("yolox_vehicles.onnx");
  const auto unsearched = detector("yolox_unsearched.onnx");
  const auto db = text_detector("db_stub.onnx");
  struct Case {
    const char* name;
    std::shared_ptr<const engine::OnnxEngine> detector, text;
    bool plates, people;
    std::string kinds;
  };
  const Case cases[] = {
      {"people and plates", vehicles, db, true, true, "person,plate"},
      {"people only", vehicles, db, false, true, "person"},
      {"plates only", vehicles, db, true, false, "plate"},
      {"no yolox_s card", nullptr, db, true, true, ""},
      {"no ocr_korean card: people still found", vehicles, nullptr, true, true, "person"},
      // A person at 0.34, a 23-px truck and a car at 0.29: none is hidden or searched (the text
      // engine has no detection session, so a search would fail).
      {"below the thresholds", unsearched, text_detector(""), true, true, "person"},
  };
  const image::Image picture = street();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BlurEngines engines{nullptr, c.detector, c.text};
    const auto spots = detect_people_plates(engines, picture.view(), c.plates, c.people, false);
    ASSERT_TRUE(spots) << spots.error().display();
    EXPECT_EQ(kinds(*spots), c.kinds);
    for (const Spot& s : *spots) {
      EXPECT_TRUE(s.on);
      if (s.kind != "person") continue;
      EXPECT_EQ((std::vector<float>{s.x1, s.y1, s.x2, s.y2}),
                (std::vector<float>{kPerson.x1, kPerson.y1, kPerson.x2, kPerson.y2}));
    }
  }
}

TEST(DetectPeoplePlates, PlateLiesOverTheDarkBarInsideTheCar) {
  const BlurEngines engines{nullptr, detector("yolox_vehicles.onnx"), text_detector("db_stub.onnx")};
  const image::Image picture = street();
  const auto spots = detect_people_plates(engines, picture.view(), true, false, false);
  ASSERT_TRUE(spots) << spots.error().display();
  ASSERT_EQ(spots->size(), 1u);
  const Spot& plate = (*spots)[0];
  // The bar (8..24, 52..58 px) is covered, grown a little by the box finder, and stays in the car.
  EXPECT_LE(plate.x1 * 64, 8.0f);
  EXPECT_GE(plate.x2 * 64, 24.0f);
  EXPECT_LE(plate.y1 * 64, 52.0f);
  EXPECT_GE(plate.y2 * 64, 58.0f);
  EXPECT_GE(plate.x1, 0.0f);
  EXPECT_LE(plate.x2, 0.5f);
  EXPECT_GE(plate.y1, 0.5f);
  EXPECT_LE(plate.y2, 1.0f);
}

TEST(DetectPeoplePlates, FailuresOfTheSearchEndTheCall) {
  struct Case {
    const char* name;
    std::string detector, text;
    bool plates, people;
    std::string error;  // empty: succeeds with nothing
  };
  const Case cases[] = {
      {"ocr_korean without its detection session", "yolox_vehicles.onnx", "", true, false,
       "설정 오류: 텍스트 검출 모델이 로드되지 않았습니다"},
      // The 32 x 32 px car reaches the text detector enlarged four times, as its map shows.
      {"text map of three dimensions", "yolox_vehicles.onnx", "det_3d.onnx", true, false,
       "추론 실패: 검출 출력 쉐이프 오류: [1, 128, 128]"},
      // A detector whose run fails (its input is 416 px, its card says 64): not run when both
      // flags are off, its error passes through otherwise.
      {"both flags off", "yolox_416.onnx", "", false, false, ""},
      {"detector failure", "yolox_416.onnx", "", false, true, "추론 실패: "},
  };
  const image::Image picture = street();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BlurEngines engines{nullptr, detector(c.detector), text_detector(c.text)};
    const auto spots = detect_people_plates(engines, picture.view(), c.plates, c.people, false);
    if (c.error.empty()) {
      ASSERT_TRUE(spots) << spots.error().display();
      EXPECT_TRUE(spots->empty());
      continue;
    }
    ASSERT_FALSE(spots);
    EXPECT_EQ(spots.error().display().substr(0, c.error.size()), c.error);
  }
}

TEST(PlatesFromText, KeepsWideLowNarrowTextMappedIntoTheVehicle) {
  // Vehicle (0.25, 0.5)-(0.75, 1) of a 64 x 32 picture: 32 x 16 px, a crop of the same size.
  const records::DetectionBox vehicle{0.25f, 0.5f, 0.75f, 1.0f, 2, "car", 0.9f};
  struct Case {
    const char* name;
    engine::TextBox box;  // crop pixels
    bool plate;
  };
  const Case cases[] = {
      {"wide, low, narrow", {8, 8, 16, 12, 1}, true},
      // 6 x 4 px: 0.1875 / 0.25 of the crop, times 32 / 16, is 1.5.
      {"aspect exactly 1.5", {8, 8, 14, 12, 1}, true},
      {"aspect under 1.5", {8, 8, 13.9f, 12, 1}, false},
      {"top exactly a quarter", {8, 4, 16, 8, 1}, true},
      {"in the top quarter", {8, 3.9f, 16, 8, 1}, false},
      {"width exactly 0.8", {0, 8, 25.6f, 12, 1}, true},
      {"wider than 0.8", {0, 8, 26, 12, 1}, false},
      {"no height", {8, 8, 16, 8, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const engine::TextBox boxes[] = {c.box};
    const auto plates = plates_from_text(boxes, vehicle, 32.0f, 16.0f, 32.0f, 16.0f);
    ASSERT_EQ(plates.size(), c.plate ? 1u : 0u);
    if (!c.plate) continue;
    const Spot& s = plates[0];
    EXPECT_EQ(s.kind, "plate");
    EXPECT_EQ((std::vector<float>{s.x1, s.y1, s.x2, s.y2}),
              (std::vector<float>{0.25f + c.box.x1 / 32.0f * 0.5f, 0.5f + c.box.y1 / 16.0f * 0.5f,
                                  0.25f + c.box.x2 / 32.0f * 0.5f, 0.5f + c.box.y2 / 16.0f * 0.5f}));
  }
}

TEST(PlatesFromText, APlateRolledFifteenDegreesIsJudgedAlongItsOwnLines) {
  // A 20 x 10 px plate turned by 15 degrees about (32, 40) of a 64 x 64 vehicle: its upright box,
  // 21.9 x 14.9 px, is wider than tall by only 1.47.
  const records::DetectionBox vehicle{0.0f, 0.0f, 1.0f, 1.0f, 2, "car", 0.9f};
  const float a = 15.0f * 3.14159265f / 180.0f;
  const auto corner = [&](float u, float v) {
    return engine::TextPoint{32 + u * std::cos(a) - v * std::sin(a), 40 + u * std::sin(a) + v * std::cos(a)};
  };
  engine::TextBox box{21.05f, 32.55f, 42.95f, 47.45f, 0.8f, {corner(-10, -5), corner(10, -5), corner(10, 5), corner(-10, 5)}};
  const engine::TextBox rolled[] = {box};
  EXPECT_EQ(plates_from_text(rolled, vehicle, 64, 64, 64, 64).size(), 1u);
  box.corners = {};
  const engine::TextBox upright_only[] = {box};
  EXPECT_TRUE(plates_from_text(upright_only, vehicle, 64, 64, 64, 64).empty());
}

}  // namespace
}  // namespace velmora::blur
