/*
 * Takes pictures through preprocessing, an ONNX fixture model and output decoding, and checks the
 * labels, boxes and errors that come out. The first tests call classify_tensor and classify_with
 * on raw views. The RunModel tests go through the whole path: fixture_engine assembles an engine,
 * png_of makes the encoded bytes that run_model decodes, and detections or predictions unpack the
 * result variant. Those two return references into the result, so it has to stay alive while they
 * are in use.
 */
#include "engine/run_model.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fixture_models.hpp"
#include "support/temp_dir.hpp"

namespace velmora::engine {
namespace {

using testing::fixture_session;
using testing::plane_at;
using testing::solid;

const std::vector<std::string> kNoLabels;

TEST(ClassifyTensor, NormalisesWithTheImageNetStatistics) {
  // One flat colour survives resizing and cropping unchanged, so the sampled positions do not
  // matter, and three different channel values show that plane 0 is red, 1 green and 2 blue.
  const image::Image picture = solid(640, 480, image::PixelFormat::Rgb8, {255, 128, 0, 0});
  const auto t = classify_tensor(picture.view(), 224, 224);
  ASSERT_TRUE(t) << t.error();
  ASSERT_EQ(t->size(), 3u * 224 * 224);
  EXPECT_FLOAT_EQ(plane_at(*t, 224, 224, 0, 100, 100), (1.0f - 0.485f) / 0.229f);
  EXPECT_FLOAT_EQ(plane_at(*t, 224, 224, 1, 0, 223), (128.0f / 255.0f - 0.456f) / 0.224f);
  EXPECT_FLOAT_EQ(plane_at(*t, 224, 224, 2, 223, 0), (0.0f - 0.406f) / 0.225f);
}

TEST(ClassifyTensor, CropsTheCentreOfTheResizedPicture) {
  // 448 x 224, black left quarter: resized to 512 x 256 (black up to column 128) and cropped at
  // (144, 16), so the crop is all white; a crop from the left edge would start black.
  auto picture = solid(448, 224, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  for (std::uint32_t y = 0; y < 224; ++y) {
    // Three bytes a pixel, so 112 of 448 columns turn black. Scaled by 256/224 the border moves to
    // 128, which leaves 16 columns before the crop at 144 for any blending along it.
    std::fill(picture.row(y), picture.row(y) + 112 * 3, std::uint8_t{0});
  }
  const auto t = classify_tensor(picture.view(), 224, 224);
  ASSERT_TRUE(t) << t.error();
  const float white = (1.0f - 0.485f) / 0.229f;
  EXPECT_FLOAT_EQ(plane_at(*t, 224, 224, 0, 0, 112), white);
  EXPECT_FLOAT_EQ(plane_at(*t, 224, 224, 0, 223, 112), white);
}

TEST(ClassifyWith, ReadsLogitsAndProbabilitiesOnTheRuntime) {
  auto logits = fixture_session("classifier_logits.onnx");
  ASSERT_TRUE(logits);
  const image::Image picture = solid(640, 480, image::PixelFormat::Rgb8, {1, 2, 3, 0});
  const auto l = classify_with(*logits, 224, 224, kNoLabels, picture.view());
  ASSERT_TRUE(l) << l.error().display();
  ASSERT_EQ(l->size(), 5u);
  // In effect class 7 has logit 6, classes 3 and 900 have 4 and the rest 0. On a tie the lower id
  // comes first, which puts 3 before 900 and fills the last two places with 0 and 1.
  const std::uint64_t expected[] = {7, 3, 900, 0, 1};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*l)[i].class_id, expected[i]);
  EXPECT_EQ((*l)[2].label, "class_900");
  const float sum = std::exp(6.0f) + 2 * std::exp(4.0f) + 997.0f;
  EXPECT_NEAR((*l)[0].confidence, std::exp(6.0f) / sum, 1e-5f);

  auto probs = fixture_session("classifier_probs.onnx");
  ASSERT_TRUE(probs);
  const std::vector<std::string> labels{"cat", "dog", "bird"};
  const image::Image small = solid(100, 100, image::PixelFormat::Grey8, {9, 0, 0, 0});
  const auto p = classify_with(*probs, 320, 240, labels, small.view());
  ASSERT_TRUE(p) << p.error().display();
  ASSERT_EQ(p->size(), 3u);
  EXPECT_EQ((*p)[0].label, "dog");
  // Exact equality holds because the model's probabilities are passed on as they are; a second
  // softmax over values between 0.1 and 0.7 would pull the top one below 0.48.
  EXPECT_EQ((*p)[0].confidence, 0.7f);
  EXPECT_EQ((*p)[1].label, "bird");
  EXPECT_EQ((*p)[2].label, "cat");
  EXPECT_EQ((*p)[2].confidence, 0.1f);
}

// An engine over one fixture model, built the way the loader builds it.
OnnxEngine fixture_engine(ModelCategory category, const std::string& file, std::uint32_t in_w,
                          std::uint32_t in_h, std::vector<std::string> labels = {}) {
  OnnxEngine engine;
  engine.card.model_id = "fixture";
  engine.card.category = category;
  engine.card.file = file;
  engine.card.input = {in_w, in_h, 3, std::nullopt};
  engine.card.output.type = "raw";
  // With this type a detection output is read as YOLO, which suits the yolo fixtures; the YOLOX
  // test changes both the type and the preprocessing after the engine is built.
  engine.card.postprocess.type = "none";
  engine.session = fixture_session(file);
  engine.labels = std::move(labels);
  engine.provider = "CPU";
  return engine;
}

// A failed encode is recorded with EXPECT and yields empty bytes, because ASSERT returns without a
// value and cannot be used in a function that returns one.
image::Bytes png_of(const image::Image& picture) {
  auto png = image::encode_png(picture.view());
  EXPECT_TRUE(png) << png.error();
  return png ? std::move(*png) : image::Bytes{};
}

// The reference points into `r`, so call this on a named result and not on a temporary. An error
// or another kind of output records a failure and gives the static empty vector, which keeps the
// reference valid.
const std::vector<DetectionBox>& detections(const EngineResult<ModelOutput>& r) {
  static const std::vector<DetectionBox> none;
  const auto* d = r ? std::get_if<DetectionOutput>(&*r) : nullptr;
  EXPECT_NE(d, nullptr);
  return d ? d->boxes : none;
}

const std::vector<ClassPrediction>& predictions(const EngineResult<ModelOutput>& r) {
  static const std::vector<ClassPrediction> none;
  const auto* c = r ? std::get_if<ClassificationOutput>(&*r) : nullptr;
  EXPECT_NE(c, nullptr);
  return c ? c->predictions : none;
}

TEST(RunModel, DetectsWithTheCardsDecoder) {
  const image::Bytes street = png_of(solid(1280, 720, image::PixelFormat::Rgb8, {90, 90, 90, 0}));
  const OnnxEngine yolo = fixture_engine(ModelCategory::ObjectDetection, "yolo_cf.onnx", 640, 640);
  const auto r = run_model(yolo, street, false);
  ASSERT_TRUE(r) << r.error().display();
  const auto& boxes = detections(r);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].label, "car");
  // The 1280 x 720 picture is halved to 640 x 360 to fit the input, so a top edge 148 rows down
  // the scaled picture becomes 148 / 360 = 0.411: boxes are fractions of the picture, with the
  // padding already taken off.
  EXPECT_NEAR(boxes[0].y1, 148.0f / 360.0f, 1e-4f);

  OnnxEngine yolox = fixture_engine(ModelCategory::ObjectDetection, "yolox_416.onnx", 416, 416);
  yolox.card.input.preprocess = "yolox_letterbox";
  yolox.card.postprocess.type = "yolox";
  const image::Bytes wide = png_of(solid(832, 416, image::PixelFormat::Rgba8, {1, 2, 3, 4}));
  const auto x = run_model(yolox, wide, false);
  ASSERT_TRUE(x) << x.error().display();
  ASSERT_EQ(detections(x).size(), 1u);
  EXPECT_EQ(detections(x)[0].label, "dog");
  // 832 x 416 fits 416 x 416 at scale 0.5, so x1 is 152 on the model's input, 304 in the picture
  // and 304 / 832 = 0.365 as a fraction.
  EXPECT_NEAR(detections(x)[0].x1, 304.0f / 832, 1e-4f);

  // Read as a YOLO output the YOLOX grid does not fit: 85 values per anchor are not 4 + 80.
  yolox.card.postprocess.type = "nms";
  // 3549 is 52 * 52 + 26 * 26 + 13 * 13, the grid cells of a 416 input at strides 8, 16 and 32.
  // The 85 values are 4 for the box, 1 for objectness and 80 classes, and that one extra value is
  // what the shape check catches.
  const auto wrong = run_model(yolox, wide, false);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(),
            "추론 실패: YOLO 출력 쉐이프 [1, 3549, 85] 가 클래스 수 80 (4+80=84) 와 맞지 않습니다");
}

TEST(RunModel, FineDetectionAppendsTileBoxesAfterTheWholePicture) {
  const image::Bytes street = png_of(solid(1280, 720, image::PixelFormat::Rgb8, {90, 90, 90, 0}));
  const OnnxEngine yolo = fixture_engine(ModelCategory::ObjectDetection, "yolo_cl.onnx", 640, 640);
  const auto plain = run_model(yolo, street, false);
  const auto fine = run_model(yolo, street, true);
  ASSERT_TRUE(plain && fine);
  const auto& whole = detections(plain);
  const auto& merged = detections(fine);
  // Every tile sees the model's car, truck and person at the tile's own places, away from the
  // whole-picture boxes and from the tile edges: all twelve are new.
  ASSERT_EQ(merged.size(), whole.size() + 12);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(merged[i].label, whole[i].label);
    EXPECT_EQ(merged[i].x1, whole[i].x1);
  }
  // Starts one past the first tile box, so only tile boxes are compared with each other; the last
  // whole-picture box may score lower than the first tile box.
  for (std::size_t i = whole.size() + 1; i < merged.size(); ++i) {
    EXPECT_GE(merged[i - 1].confidence, merged[i].confidence);
  }

  // A picture too small for tiles gives the same boxes either way.
  const image::Bytes small = png_of(solid(100, 80, image::PixelFormat::Grey8, {0, 0, 0, 0}));
  const auto a = run_model(yolo, small, false);
  const auto b = run_model(yolo, small, true);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(detections(a).size(), detections(b).size());
}

TEST(RunModel, ClassifiesWithLabelsFromTheEngine) {
  const image::Bytes photo = png_of(solid(640, 480, image::PixelFormat::Rgb8, {200, 100, 50, 0}));
  const OnnxEngine logits =
      fixture_engine(ModelCategory::Classification, "classifier_logits.onnx", 224, 224);
  const auto l = run_model(logits, photo, false);
  ASSERT_TRUE(l) << l.error().display();
  ASSERT_EQ(predictions(l).size(), 5u);
  EXPECT_EQ(predictions(l)[0].class_id, 7u);
  EXPECT_EQ(predictions(l)[0].label, "class_7");

  const OnnxEngine probs = fixture_engine(ModelCategory::Classification, "classifier_probs.onnx",
                                          320, 240, {"cat", "dog", "bird"});
  const auto p = run_model(probs, photo, false);
  ASSERT_TRUE(p) << p.error().display();
  ASSERT_EQ(predictions(p).size(), 3u);
  EXPECT_EQ(predictions(p)[0].label, "dog");
  EXPECT_EQ(predictions(p)[0].confidence, 0.7f);
}

TEST(RunModel, Errors) {
  const image::Bytes photo = png_of(solid(64, 64, image::PixelFormat::Rgb8, {0, 0, 0, 0}));
  const std::string text = "just some text, not a picture";
  const std::span<const std::uint8_t> text_bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size());
  const OnnxEngine detector =
      fixture_engine(ModelCategory::ObjectDetection, "yolo_cf.onnx", 640, 640);

  const auto undecodable = run_model(detector, text_bytes, false);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().kind, EngineErrorKind::Image);
  EXPECT_TRUE(undecodable.error().message.starts_with("이미지 디코딩 실패: "));
  EXPECT_GT(undecodable.error().message.size(), std::string("이미지 디코딩 실패: ").size());

  struct Case {
    ModelCategory category;
    std::string display;
  };
  const Case cases[] = {
      {ModelCategory::Embedding, "설정 오류: 아직 지원하지 않는 카테고리입니다: embedding"},
      {ModelCategory::Segmentation, "설정 오류: 아직 지원하지 않는 카테고리입니다: segmentation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    // The model and its input size are a working pair, so the category is the one thing left to
    // refuse.
    const OnnxEngine engine = fixture_engine(c.category, "classifier_probs.onnx", 320, 240);
    const auto r = run_model(engine, photo, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineErrorKind::Config);
    EXPECT_EQ(r.error().display(), c.display);
  }

  // Cards whose input size the model refuses, down to nothing at all: an error, never a crash.
  struct Size {
    ModelCategory category;
    const char* file;
    std::uint32_t w, h;
  };
  // The tests above run classifier_probs.onnx at 320 x 240 and yolo_cf.onnx at 640 x 640; each
  // entry here departs from that on one side or both.
  const Size sizes[] = {{ModelCategory::Classification, "classifier_probs.onnx", 224, 224},
                        {ModelCategory::Classification, "classifier_probs.onnx", 0, 240},
                        {ModelCategory::ObjectDetection, "yolo_cf.onnx", 0, 0},
                        {ModelCategory::ObjectDetection, "yolo_cf.onnx", 640, 1}};
  for (const Size& c : sizes) {
    SCOPED_TRACE(::testing::Message() << c.file << " " << c.w << "x" << c.h);
    const OnnxEngine mismatched = fixture_engine(c.category, c.file, c.w, c.h);
    const auto refused = run_model(mismatched, photo, false);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().message.empty());
  }
}

TEST(RunModel, ThreadsShareOneEngine) {
  const image::Bytes street = png_of(solid(320, 240, image::PixelFormat::Rgb8, {9, 9, 9, 0}));
  const OnnxEngine yolo = fixture_engine(ModelCategory::ObjectDetection, "yolo_cf.onnx", 640, 640);
  constexpr int kRuns = 4;
  std::vector<std::size_t> counts[2];
  std::vector<std::thread> threads;
  for (auto& c : counts) {
    // Each thread appends only to its own vector, so no lock is needed. `c` is itself a reference,
    // so the capture reaches the array element and stays valid after the loop step ends.
    threads.emplace_back([&yolo, &street, &c] {
      for (int i = 0; i < kRuns; ++i) {
        const auto r = run_model(yolo, street, false);
        // A failed run counts as 0 boxes, which cannot match the 3 expected below.
        c.push_back(r ? std::get<DetectionOutput>(*r).boxes.size() : 0);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& c : counts) EXPECT_EQ(c, std::vector<std::size_t>(kRuns, 3));
}

}  // namespace
}  // namespace velmora::engine
