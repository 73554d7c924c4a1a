/*
 * Checks the engine's record types by exact text and value: error kinds shown with their Korean
 * prefix, results written as JSON, softmax probabilities, and category names parsed back to their
 * enum. The tests share no state and load no model, so they can run in any order.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/records.hpp"

namespace velmora::engine {
namespace {

TEST(EngineError, DisplaysItsKindPrefix) {
  struct Case {
    EngineErrorKind kind;
    const char* expected;
  };
  const Case cases[] = {
      {EngineErrorKind::ModelLoad, "모델 로드 실패: x"},
      {EngineErrorKind::Inference, "추론 실패: x"},
      {EngineErrorKind::Image, "이미지 처리 실패: x"},
      {EngineErrorKind::Config, "설정 오류: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ((EngineError{c.kind, "x"}).display(), c.expected);
  }
}

TEST(Records, JsonKeepsFieldOrderAndTheF32Rule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.1f widened to double would print as 0.10000000149011612, so the dump has to use the shortest
  // text that reads back as the same float. NaN has no JSON number and becomes null.
  EXPECT_EQ(json::dump(to_json(OcrLine{"합계 1,000", 0.1f, 0.0f, 0.25f, 1.0f, nan})),
            R"({"text":"합계 1,000","confidence":0.1,"x1":0.0,"y1":0.25,"x2":1.0,"y2":null})");
  EXPECT_EQ(json::dump(to_json(DetectionBox{0.1f, 0.2f, 0.3f, 0.4f, 2, "car", 0.9f})),
            R"({"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"class_id":2,"label":"car","confidence":0.9})");
  EXPECT_EQ(json::dump(to_json(ClassPrediction{7, "cat", 0.7f})),
            R"({"class_id":7,"label":"cat","confidence":0.7})");
}

TEST(Softmax, SubtractsTheLargestValueAndPassesOverNaN) {
  // Values ln 3 apart have exponentials in the ratio 1 to 3, hence 0.25 and 0.75.
  const auto big = softmax(std::vector<float>{1000.0f, 1000.0f + std::log(3.0f)});
  EXPECT_NEAR(big[0], 0.25f, 1e-4);  // exp(1000) alone would overflow
  EXPECT_NEAR(big[1], 0.75f, 1e-4);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto with_nan = softmax(std::vector<float>{1000.0f, nan});
  ASSERT_EQ(with_nan.size(), 2u);
  EXPECT_TRUE(std::isnan(with_nan[1]));
  EXPECT_TRUE(softmax(std::vector<float>{}).empty());
}

TEST(ModelCategory, TextsRoundTripCaseSensitively) {
  for (const ModelCategory c : kModelCategories) {
    EXPECT_EQ(parse_model_category(model_category_name(c)), c);
  }
  EXPECT_EQ(model_category_name(ModelCategory::ObjectDetection), "object_detection");
  EXPECT_EQ(parse_model_category("OCR"), std::nullopt);
}

}  // namespace
}  // namespace velmora::engine
