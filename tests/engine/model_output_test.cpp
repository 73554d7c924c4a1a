/*
 * Checks the engine's small value helpers: the Korean prefix an error shows before its message,
 * softmax on large, NaN and empty input, and the two-way mapping between model categories and
 * their texts.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/model_output.hpp"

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

TEST(Softmax, SubtractsTheLargestValueAndPassesOverNaN) {
  // The inputs differ by ln 3, so the weights stand 1 to 3 and the shares are 0.25 and 0.75.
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
  // Pins one spelling, since the round trip above would also pass if both directions changed
  // together.
  EXPECT_EQ(model_category_name(ModelCategory::ObjectDetection), "object_detection");
  EXPECT_EQ(parse_model_category("OCR"), std::nullopt);
}

}  // namespace
}  // namespace velmora::engine
