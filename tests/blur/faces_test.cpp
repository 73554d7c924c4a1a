#include "blur/faces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/session_builder.hpp"

namespace velmora::blur {
namespace {

// A photo is searched enlarged by half, so faces 13 to 18 px high reach the size the model finds
// (20 px and more), up to 2048 x 2048 px of search; a video frame at its own size up to the same.
TEST(FaceInput, SearchesSmallFacesEnlargedUpToTheLargestSideAndPadsWithZeros) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    FaceSearch search;
    std::uint32_t long_side, rw, rh, pw, ph;
  };
  const Case cases[] = {
      {"the street photo, enlarged by half", 1330, 1330, FaceSearch::kPhoto, 1995, 1995, 1995, 2016, 2016},
      {"800 x 600 enlarged", 800, 600, FaceSearch::kPhoto, 1200, 1200, 900, 1216, 928},
      {"1280 x 720 squeeze, enlarged", 1280, 720, FaceSearch::kPhoto, 1920, 1920, 1080, 1920, 1088},
      {"1600 x 1000 scene, enlarged", 1600, 1000, FaceSearch::kPhoto, 2400, 2400, 1500, 2400, 1504},
      {"12 MP shrunk to the search area", 4000, 3000, FaceSearch::kPhoto, 2365, 2365, 1774, 2368, 1792},
      {"video frame at its own size", 1280, 720, FaceSearch::kVideoFrame, 1280, 1280, 720, 1280, 736},
      {"4K video frame shrunk to the search area", 3840, 2160, FaceSearch::kVideoFrame, 2731, 2731, 1536, 2752, 1536},
      {"tiny", 3, 1, FaceSearch::kPhoto, 5, 5, 2, 32, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(face_long_side(c.w, c.h, c.search), c.long_side);
    // A photo is searched at 0.8 of that too; a video frame once.
    const std::uint32_t second = c.search == FaceSearch::kPhoto ? static_cast<std::uint32_t>(std::lround(c.long_side * 0.8))
                                                                 : c.long_side;
    EXPECT_EQ(face_scales(c.w, c.h, c.search).second, second);
    const image::Image picture = *image::Image::filled(c.w, c.h, image::PixelFormat::Rgb8, {10, 20, 30, 0});
    const auto in = face_input(picture.view(), c.long_side);
    ASSERT_TRUE(in) << in.error().display();
    EXPECT_EQ((std::vector<std::uint32_t>{in->rw, in->rh, in->pw, in->ph}),
              (std::vector<std::uint32_t>{c.rw, c.rh, c.pw, c.ph}));
    ASSERT_EQ(in->tensor.size(), std::size_t{3} * c.pw * c.ph);
    const std::size_t plane = std::size_t{c.pw} * c.ph;
    // Blue, green, red planes of raw samples; the padding stays zero.
    EXPECT_EQ(in->tensor[0], 30.0f);
    EXPECT_EQ(in->tensor[plane], 20.0f);
    EXPECT_EQ(in->tensor[2 * plane], 10.0f);
    EXPECT_EQ(in->tensor[std::size_t{c.rh - 1} * c.pw + c.rw - 1], 30.0f);
    for (std::uint32_t y = c.rh; y < c.ph; ++y) {
      for (std::uint32_t p = 0; p < 3; ++p) ASSERT_EQ(in->tensor[p * plane + std::size_t{y} * c.pw], 0.0f);
    }
    if (c.rw < c.pw) {
      EXPECT_EQ(in->tensor[c.rw], 0.0f);
    }
  }
}

// Outputs of a 64-px-wide tensor with no face anywhere; faces are then placed on anchors.
struct Outputs {
  FaceOutputs data;
  Outputs() {
    for (const std::uint32_t stride : {8u, 16u, 32u}) {
      const std::size_t anchors = std::size_t{64 / stride} * (64 / stride);
      data.push_back({"cls_" + std::to_string(stride), std::vector<float>(anchors, 0.0f)});
      data.push_back({"obj_" + std::to_string(stride), std::vector<float>(anchors, 0.0f)});
      data.push_back({"bbox_" + std::to_string(stride), std::vector<float>(anchors * 4, 0.0f)});
    }
  }
  std::vector<float>& get(const std::string& name) {
    for (auto& [n, v] : data) {
      if (n == name) return v;
    }
    throw std::runtime_error(name);
  }
  void face(std::uint32_t stride, std::size_t k, float cls, float obj, float dx, float dy, float dw = 0.0f) {
    const std::string s = std::to_string(stride);
    get("cls_" + s)[k] = cls;
    get("obj_" + s)[k] = obj;
    float* b = get("bbox_" + s).data() + k * 4;
    b[0] = dx;
    b[1] = dy;
    b[2] = dw;
  }
};

TEST(DecodeFaces, KeepsScoresFromPointSixAndSuppressesOverlapsFromPointThree) {
  Outputs o;
  // Score exactly 0.6 is kept, just below is not: 8 x 8 boxes on separate anchors.
  o.face(8, 20, 1.0f, 0.36f, 0.5f, 0.5f);  // column 4, row 2: 32..40, 16..24
  o.face(8, 40, 1.0f, 0.35f, 0.5f, 0.5f);
  // 8 x 8 at 0..8 (score 0.9) and 5 x 8 at 5..10 (score 0.8): IoU 24 / 80 = 0.3 exactly.
  o.face(8, 0, 1.0f, 0.81f, 0.5f, 0.5f);
  o.face(8, 1, 1.0f, 0.64f, -0.0625f, 0.5f, std::log(0.625f));
  const auto spots = decode_faces(o.data, 64, 64, 32);
  ASSERT_TRUE(spots) << spots.error().display();
  ASSERT_EQ(spots->size(), 2u);
  EXPECT_EQ((*spots)[0].x2, 8.0f / 64.0f);
  EXPECT_EQ((*spots)[0].kind, "face");
  EXPECT_EQ((*spots)[1].x1, 32.0f / 64.0f);
  EXPECT_EQ((*spots)[1].y1, 16.0f / 32.0f);
  EXPECT_EQ((*spots)[1].y2, 24.0f / 32.0f);
}

TEST(DecodeFaces, OrdersByScoreKeepingDiscoveryOrderForTiesAndClamps) {
  Outputs o;
  o.face(32, 3, 1.0f, 0.81f, 0.5f, 0.5f);   // 0.9, column 1, row 1: 32..64
  o.face(32, 0, 1.0f, 0.64f, 0.5f, 0.5f);   // 0.8, 0..32
  o.face(8, 63, 1.0f, 0.64f, 1.0f, 1.0f);   // 0.8, found first: centre 64, 60..68 clamped
  const auto spots = decode_faces(o.data, 64, 64, 64);
  ASSERT_TRUE(spots) << spots.error().display();
  ASSERT_EQ(spots->size(), 3u);
  EXPECT_EQ((*spots)[0].x1, 0.5f);
  EXPECT_EQ((*spots)[1].x1, 60.0f / 64.0f);
  EXPECT_EQ((*spots)[1].x2, 1.0f);
  EXPECT_EQ((*spots)[2].x1, 0.0f);
}

TEST(DecodeFaces, MissingOrShortOutputsAreInferenceErrors) {
  struct Case {
    const char* name;
    const char* output;
    std::size_t keep;  // values kept; SIZE_MAX removes the output
    const char* text;
  };
  const Case cases[] = {
      {"missing", "obj_16", SIZE_MAX, "추론 실패: 얼굴 모델 출력 obj_16 없음"},
      {"short obj", "obj_8", 10, "추론 실패: 얼굴 모델 출력 obj_8 길이가 맞지 않습니다"},
      {"short bbox", "bbox_32", 15, "추론 실패: 얼굴 모델 출력 bbox_32 길이가 맞지 않습니다"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outputs o;
    if (c.keep == SIZE_MAX) {
      std::erase_if(o.data, [&](const auto& p) { return p.first == c.output; });
    } else {
      o.get(c.output).resize(c.keep);
    }
    const auto spots = decode_faces(o.data, 64, 64, 64);
    ASSERT_FALSE(spots);
    EXPECT_EQ(spots.error().display(), c.text);
  }
}

// The stand-in face model scores the mean blue of each 32-px cell, so a pure blue square on that
// grid is one face of exactly that square. The picture is searched as it is and mirrored.
TEST(DetectFaces, FindsTheMarkedSquareInPictureFractions) {
  const std::filesystem::path model = std::filesystem::path(VELMORA_FIXTURES_DIR) / "models" / "face_yunet.onnx";
  const auto bytes = engine::read_model_bytes(model);
  ASSERT_TRUE(bytes) << bytes.error().display();
  auto session = engine::build_cpu_session(*bytes, model, 1);
  ASSERT_TRUE(session) << session.error().display();
  struct Case {
    const char* name;
    std::uint32_t w, h, long_side, square_x, square_y, square;
    Spot expected;
  };
  const Case cases[] = {
      {"unscaled, padded", 200, 100, 200, 64, 32, 32, {"face", 64 / 200.0f, 32 / 100.0f, 96 / 200.0f, 64 / 100.0f, true}},
      {"halved to 960", 1920, 960, 960, 128, 64, 64, {"face", 64 / 960.0f, 32 / 480.0f, 96 / 960.0f, 64 / 480.0f, true}},
      {"doubled", 100, 50, 200, 16, 16, 16, {"face", 32 / 200.0f, 32 / 100.0f, 64 / 200.0f, 64 / 100.0f, true}},
      // Half in each of two cells of the picture, too weak in both; on the grid in its mirror image.
      {"found on the mirror image", 208, 100, 208, 112, 32, 32, {"face", 112 / 208.0f, 32 / 100.0f, 144 / 208.0f, 64 / 100.0f, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image::Image picture = *image::Image::filled(c.w, c.h, image::PixelFormat::Rgb8, {120, 120, 40, 0});
    for (std::uint32_t y = c.square_y; y < c.square_y + c.square; ++y) {
      for (std::uint32_t x = c.square_x; x < c.square_x + c.square; ++x) {
        std::uint8_t* p = picture.row(y) + std::size_t{x} * 3;
        p[0] = 0;
        p[1] = 0;
        p[2] = 255;
      }
    }
    const auto spots = detect_faces(**session, picture.view(), {c.long_side, c.long_side});
    ASSERT_TRUE(spots) << spots.error().display();
    ASSERT_EQ(spots->size(), 1u);
    const Spot& s = (*spots)[0];
    EXPECT_EQ((std::vector<float>{s.x1, s.y1, s.x2, s.y2}),
              (std::vector<float>{c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2}));
  }
}

}  // namespace
}  // namespace velmora::blur
