#include "blur/faces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/session_builder.hpp"

namespace velmora::blur {
namespace {

TEST(FacePlan, SearchesSmallFacesEnlargedAsFarAsTheModelAffordsThenSmallerSizesDownToTheSmallest) {
  constexpr FaceModelKind kCf = FaceModelKind::kCenterFace;
  constexpr FaceModelKind kYu = FaceModelKind::kYuNet;
  struct Case {
    const char* name;
    std::uint32_t w, h;
    FaceSearch search;
    FaceModelKind kind;
    std::vector<float> scales;
  };
  // The second scale is the first divided by 8 for a photo and by 4 for a video frame; the tiny
  // picture gets no second one. The first is at most 2 and is limited by area: 2560 x 1920 x
  // 1.275776² is about 8.0 million pixels for an enlarged CenterFace photo. Pictures over the
  // search area shrink to it: 8000 x 6000 x 0.512348² is about 12.6 million for a photo, and 3840
  // x 2160 x 0.711594² about 4.2 million for a video frame.
  const std::vector<Case> cases = {
      {"the street photo, doubled", 1330, 1330, FaceSearch::kPhoto, kCf, {2.0f, 0.25f}},
      {"a 5 MP photo, enlarged to the enlarged area", 2560, 1920, FaceSearch::kPhoto, kCf, {1.275776f, 0.159472f}},
      {"12 MP at its own size", 4000, 3000, FaceSearch::kPhoto, kCf, {1.0f, 0.125f}},
      {"48 MP shrunk to the search area", 8000, 6000, FaceSearch::kPhoto, kCf, {0.512348f, 0.0640435f}},
      {"YuNet: a 5 MP photo doubled", 2560, 1920, FaceSearch::kPhoto, kYu, {2.0f, 0.25f}},
      {"YuNet: 12 MP enlarged by half", 4000, 3000, FaceSearch::kPhoto, kYu, {1.5f, 0.1875f}},
      {"video frame at its own size", 1280, 720, FaceSearch::kVideoFrame, kCf, {1.0f, 0.25f}},
      {"YuNet: video frame enlarged by half", 1280, 720, FaceSearch::kVideoFrame, kYu, {1.5f, 0.375f}},
      {"4K video frame shrunk to the search area", 3840, 2160, FaceSearch::kVideoFrame, kYu, {0.711594f, 0.177898f}},
      {"tiny", 3, 1, FaceSearch::kPhoto, kCf, {2.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FacePlan plan = face_plan(c.w, c.h, c.search, c.kind);
    ASSERT_EQ(plan.scales.size(), c.scales.size());
    for (std::size_t i = 0; i < c.scales.size(); ++i) EXPECT_NEAR(plan.scales[i], c.scales[i], 1e-4f) << i;
    EXPECT_EQ(plan.closer, kCloser);
    // Photos get the mirror limit and video frames get 0, whichever model is used.
    EXPECT_EQ(plan.mirror_pixels, c.search == FaceSearch::kPhoto ? kPhotoMirrorPixels : 0.0);
  }
}

TEST(FaceInput, PlanesFollowTheModelAndThePaddingStaysZero) {
  struct Case {
    const char* name;
    // rw and rh are the size of the scaled picture, pw and ph that size rounded up to a multiple
    // of 32. For example, 500 x 300 with a long side of 750 becomes 750 x 450, padded to 768 x
    // 480.
    std::uint32_t w, h, long_side, rw, rh, pw, ph;
    FaceModelKind kind;
    float plane0, plane2;
  };
  // The picture is filled with red 10, green 20 and blue 30. YuNet takes blue first, so its plane
  // 0 holds 30, while CenterFace takes red first and holds 10. Green is the middle plane for both,
  // and values stay on the 0 to 255 scale.
  const Case cases[] = {
      {"YuNet, unscaled and padded", 800, 600, 800, 800, 600, 800, 608, FaceModelKind::kYuNet, 30.0f, 10.0f},
      {"CenterFace, enlarged", 500, 300, 750, 750, 450, 768, 480, FaceModelKind::kCenterFace, 10.0f, 30.0f},
      {"tiny", 3, 1, 5, 5, 2, 32, 32, FaceModelKind::kYuNet, 30.0f, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const image::Image picture = *image::Image::filled(c.w, c.h, image::PixelFormat::Rgb8, {10, 20, 30, 0});
    const auto in = face_input(picture.view(), c.long_side, c.kind);
    ASSERT_TRUE(in) << in.error().display();
    EXPECT_EQ((std::vector<std::uint32_t>{in->rw, in->rh, in->pw, in->ph}),
              (std::vector<std::uint32_t>{c.rw, c.rh, c.pw, c.ph}));
    ASSERT_EQ(in->tensor.size(), std::size_t{3} * c.pw * c.ph);
    const std::size_t plane = std::size_t{c.pw} * c.ph;
    EXPECT_EQ(in->tensor[0], c.plane0);
    EXPECT_EQ(in->tensor[plane], 20.0f);
    EXPECT_EQ(in->tensor[2 * plane], c.plane2);
    // The last pixel of the scaled picture: it must still hold colour, so the padding starts just
    // after it.
    EXPECT_EQ(in->tensor[std::size_t{c.rh - 1} * c.pw + c.rw - 1], c.plane0);
    for (std::uint32_t y = c.rh; y < c.ph; ++y) {
      for (std::uint32_t p = 0; p < 3; ++p) ASSERT_EQ(in->tensor[p * plane + std::size_t{y} * c.pw], 0.0f);
    }
    // Without padding on the right, index rw is already the first pixel of the next row and holds
    // colour, so the check applies only when pw is larger.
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
      // One anchor for each stride-sized cell: 64 at stride 8, 16 at stride 16 and 4 at stride 32,
      // each with four box values.
      const std::size_t anchors = std::size_t{64 / stride} * (64 / stride);
      data.push_back({"cls_" + std::to_string(stride), std::vector<float>(anchors, 0.0f)});
      data.push_back({"obj_" + std::to_string(stride), std::vector<float>(anchors, 0.0f)});
      data.push_back({"bbox_" + std::to_string(stride), std::vector<float>(anchors * 4, 0.0f)});
    }
  }
  // Throws on an unknown name, so a mistyped output ends the test instead of leaving it to run on
  // unchanged data.
  std::vector<float>& get(const std::string& name) {
    for (auto& [n, v] : data) {
      if (n == name) return v;
    }
    throw std::runtime_error(name);
  }
  // Places a face on anchor k, counted row by row. The score is the square root of cls * obj. dx
  // and dy move the centre from the cell's corner in strides, and dw is the logarithm of the width
  // in strides. The height's logarithm stays 0, so a face is one stride high, and with the default
  // dw one stride wide.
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
  // The square root of 0.35 is about 0.592, just under the limit.
  o.face(8, 40, 1.0f, 0.35f, 0.5f, 0.5f);
  // 8 x 8 at 0..8 (score 0.9) and 5 x 8 at 5..10 (score 0.8): IoU 24 / 80 = 0.3 exactly.
  o.face(8, 0, 1.0f, 0.81f, 0.5f, 0.5f);
  // Column 1 moved by -0.0625 puts the centre at 0.9375 * 8 = 7.5, and the width is 0.625 * 8 = 5,
  // which gives 5..10.
  o.face(8, 1, 1.0f, 0.64f, -0.0625f, 0.5f, std::log(0.625f));
  // The tensor is 64 x 64 but the picture fills only 64 x 32 of it, so heights below are divided
  // by 32 and not by 64.
  const auto spots = decode_faces(o.data, 64, 64, 64, 32);
  ASSERT_TRUE(spots) << spots.error().display();
  // Of the four faces one falls to its score and one to its overlap: an IoU of exactly 0.3 is
  // enough to drop the weaker box.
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
  const auto spots = decode_faces(o.data, 64, 64, 64, 64);
  ASSERT_TRUE(spots) << spots.error().display();
  ASSERT_EQ(spots->size(), 3u);
  EXPECT_EQ((*spots)[0].x1, 0.5f);
  // Both remaining faces score 0.8. The one at stride 8 comes first because that stride is read
  // before stride 32, although this test placed it last.
  EXPECT_EQ((*spots)[1].x1, 60.0f / 64.0f);
  EXPECT_EQ((*spots)[1].x2, 1.0f);
  EXPECT_EQ((*spots)[2].x1, 0.0f);
}

TEST(DecodeFaces, ReadsCenterFaceHeatmapsScalesAndOffsets) {
  // A 64 x 32 tensor: maps of 16 x 8 cells of 4 px, heatmap, then scales and offsets (rows first).
  constexpr std::size_t kCells = 16 * 8;
  // Each cell has one heat value, two scales and two offsets. The fourth output stays at zero and
  // no expected value here depends on it.
  FaceOutputs o{{"537", std::vector<float>(kCells, 0.0f)},
                {"538", std::vector<float>(2 * kCells, 0.0f)},
                {"539", std::vector<float>(2 * kCells, 0.0f)},
                {"540", std::vector<float>(10 * kCells, 0.0f)}};
  auto at = [](std::size_t row, std::size_t column) { return row * 16 + column; };
  auto& heat = o[0].second;
  auto& scale = o[1].second;
  auto& offset = o[2].second;
  // Cell (row 2, column 5) at 0.5: 16 px high, 8 px wide, centre moved a quarter cell down.
  heat[at(2, 5)] = 0.5f;
  // Scales are logarithms in units of the 4-px cell, all heights first and then all widths: 4 * 4
  // = 16 px high and 2 * 4 = 8 px wide.
  scale[at(2, 5)] = std::log(4.0f);
  scale[kCells + at(2, 5)] = std::log(2.0f);
  offset[at(2, 5)] = 0.25f;
  heat[at(6, 1)] = 0.44f;  // under the threshold
  const auto spots = decode_faces(o, 64, 32, 64, 32, FaceModelKind::kCenterFace);
  ASSERT_TRUE(spots) << spots.error().display();
  ASSERT_EQ(spots->size(), 1u);
  const Spot& s = (*spots)[0];
  // Centre x = (5 + 0.5) * 4 = 22, y = (2 + 0.25 + 0.5) * 4 = 11.
  EXPECT_EQ((std::vector<float>{s.x1, s.y1, s.x2, s.y2}),
            (std::vector<float>{18.0f / 64, 3.0f / 32, 26.0f / 64, 19.0f / 32}));

  // Cuts the output down to the heights alone. The length must be refused before widths are read
  // past the end, and the error names the output.
  o[1].second.resize(kCells);
  const auto short_scales = decode_faces(o, 64, 32, 64, 32, FaceModelKind::kCenterFace);
  ASSERT_FALSE(short_scales);
  EXPECT_EQ(short_scales.error().display(), "추론 실패: 얼굴 모델 출력 538 길이가 맞지 않습니다");
}

TEST(DecodeFaces, MissingOrShortOutputsAreInferenceErrors) {
  struct Case {
    const char* name;
    const char* output;
    std::size_t keep;  // values kept; SIZE_MAX removes the output
    const char* text;
  };
  // The full lengths are 64 for obj_8 and 4 * 4 = 16 for bbox_32, so the last case is short by a
  // single value.
  const Case cases[] = {
      {"missing", "obj_16", SIZE_MAX, "추론 실패: 얼굴 모델 출력 obj_16 없음"},
      {"short obj", "obj_8", 10, "추론 실패: 얼굴 모델 출력 obj_8 길이가 맞지 않습니다"},
      {"short bbox", "bbox_32", 15, "추론 실패: 얼굴 모델 출력 bbox_32 길이가 맞지 않습니다"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outputs o;
    if (c.keep == SIZE_MAX) {
      // Removes the whole entry, so that the lookup by name fails; this has its own error text,
      // apart from that for a wrong length.
      std::erase_if(o.data, [&](const auto& p) { return p.first == c.output; });
    } else {
      o.get(c.output).resize(c.keep);
    }
    const auto spots = decode_faces(o.data, 64, 64, 64, 64);
    ASSERT_FALSE(spots);
    EXPECT_EQ(spots.error().display(), c.text);
  }
}

FaceDetector stand_in_detector(const char* file, FaceModelKind kind) {
  const std::filesystem::path model = std::filesystem::path(VELMORA_FIXTURES_DIR) / "models" / file;
  const auto bytes = engine::read_model_bytes(model);
  EXPECT_TRUE(bytes) << bytes.error().display();
  // Varying input shapes are needed because the tests run pictures of several sizes, and so
  // tensors of several sizes, through one session.
  auto session = engine::build_cpu_session(*bytes, model, 1, engine::InputShapes::Varying);
  EXPECT_TRUE(session) << session.error().display();
  return {std::move(*session), kind};
}

// The YuNet stand-in scores the mean blue of each 32-px cell and the CenterFace one the mean red of
// a 32-px window around each 4-px cell, so a magenta square on the 32-px grid is one face of exactly
// that square to both.
TEST(DetectFaces, FindsTheMarkedSquareInPictureFractionsOnceWhereverTheTilesAreCut) {
  for (const FaceDetector& face : {stand_in_detector("face_yunet.onnx", FaceModelKind::kYuNet),
                                   stand_in_detector("face_centerface.onnx", FaceModelKind::kCenterFace)}) {
  SCOPED_TRACE(face.kind == FaceModelKind::kYuNet ? "YuNet" : "CenterFace");
  ASSERT_TRUE(face.session);
  struct Case {
    const char* name;
    std::uint32_t w, h;
    float scale;
    std::uint32_t square_x, square_y, square;
    Spot expected;
  };
  // Expected edges are written in scaled pixels over the scaled size. Halved, the 64-px square at
  // (128, 64) becomes 32 px at (64, 32) of 960 x 480; doubled, the 16-px square at (16, 16)
  // becomes 32 px at (32, 32) of 200 x 100. Each square thus fills one 32-px cell. The second tile
  // starts at 1120 = 35 * 32, so its cells line up with those of the first.
  const Case cases[] = {
      {"unscaled, padded", 200, 100, 1.0f, 64, 32, 32, {"face", 64 / 200.0f, 32 / 100.0f, 96 / 200.0f, 64 / 100.0f, true}},
      {"halved", 1920, 960, 0.5f, 128, 64, 64, {"face", 64 / 960.0f, 32 / 480.0f, 96 / 960.0f, 64 / 480.0f, true}},
      {"doubled", 100, 50, 2.0f, 16, 16, 16, {"face", 32 / 200.0f, 32 / 100.0f, 64 / 200.0f, 64 / 100.0f, true}},
      // Two tiles of 1280 px at 0 and 1120 of 2400 px: a face in both is one face, and one touching
      // the first tile's cut at 1280 is taken from the second, whole.
      {"in two tiles", 2400, 64, 1.0f, 1152, 0, 32, {"face", 1152 / 2400.0f, 0.0f, 1184 / 2400.0f, 0.5f, true}},
      {"on a cut", 2400, 64, 1.0f, 1248, 0, 32, {"face", 1248 / 2400.0f, 0.0f, 1280 / 2400.0f, 0.5f, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image::Image picture = *image::Image::filled(c.w, c.h, image::PixelFormat::Rgb8, {0, 120, 40, 0});
    for (std::uint32_t y = c.square_y; y < c.square_y + c.square; ++y) {
      for (std::uint32_t x = c.square_x; x < c.square_x + c.square; ++x) {
        std::uint8_t* p = picture.row(y) + std::size_t{x} * 3;
        p[0] = 255;
        p[1] = 0;
        p[2] = 255;
      }
    }
    const auto spots = detect_faces(face, picture.view(), FacePlan{{c.scale}});
    ASSERT_TRUE(spots) << spots.error().display();
    // Exactly one area is allowed, so a face seen in both tiles has to be merged and not listed
    // twice.
    ASSERT_EQ(spots->size(), 1u);
    const Spot& s = (*spots)[0];
    EXPECT_EQ((std::vector<float>{s.x1, s.y1, s.x2, s.y2}),
              (std::vector<float>{c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2}));
  }
  }
}

// The CenterFace stand-in scores a 16-px red square a quarter (its 32-px window is a quarter red):
// a doubt, which twice as large fills the window. A 32-px square of dim red scores 0.39 at any size.
TEST(DetectFaces, TakesASmallDoubtWhereItPassesCloserAndNothingThatStaysFaint) {
  const FaceDetector face = stand_in_detector("face_centerface.onnx", FaceModelKind::kCenterFace);
  ASSERT_TRUE(face.session);
  struct Case {
    const char* name;
    std::uint32_t square;
    std::uint8_t red;
    // How much larger the second look is than the first; 0 turns it off.
    float closer;
    bool found;
  };
  // The first two rows differ only in the second look, so it alone accounts for the find. In the
  // third, 100 / 255 is about 0.39 whether enlarged or not, below the 0.44 that the decoding test
  // shows refused.
  const Case cases[] = {
      {"small face, looked at closer", 16, 255, 2.0f, true},
      {"small face, no second look", 16, 255, 0.0f, false},
      {"faint at every size", 32, 100, 2.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image::Image picture = *image::Image::filled(256, 192, image::PixelFormat::Rgb8, {0, 120, 40, 0});
    for (std::uint32_t y = 64; y < 64 + c.square; ++y) {
      for (std::uint32_t x = 96; x < 96 + c.square; ++x) picture.row(y)[std::size_t{x} * 3] = c.red;
    }
    const auto spots = detect_faces(face, picture.view(), FacePlan{{1.0f}, c.closer});
    ASSERT_TRUE(spots) << spots.error().display();
    ASSERT_EQ(spots->size(), c.found ? 1u : 0u);
    if (c.found) {
      const Spot& s = (*spots)[0];
      // Fractions are turned back into pixels of the 256 x 192 picture. The box comes from the
      // enlarged look, so each edge may be up to 2 px off.
      EXPECT_NEAR(s.x1 * 256, 96.0f, 2.0f);
      EXPECT_NEAR(s.x2 * 256, 96.0f + c.square, 2.0f);
      EXPECT_NEAR(s.y1 * 192, 64.0f, 2.0f);
      EXPECT_NEAR(s.y2 * 192, 64.0f + c.square, 2.0f);
    }
  }
}

}  // namespace
}  // namespace velmora::blur
