/*
 * Checks the two ends of classification: how a picture is scaled and cropped to the model's input,
 * and how the raw output becomes a ranked list of classes. The layout tests are plain arithmetic
 * on sizes. The ranking tests pass values and a shape to top_predictions, which decides whether
 * softmax is needed, takes the class count from the shape, sorts by confidence and attaches
 * labels. No model is loaded, so expected values can be worked out by hand.
 */
#include "engine/classify.hpp"
#include "engine/fixture_models.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

using testing::kNoLabels;

TEST(ClassifyLayout, ResizesTheShortSideAndCropsTheCentre) {
  struct Case {
    const char* name;
    std::uint32_t w, h, in_w, in_h, rw, rh, cx, cy;
  };
  // For a 224 input the short side becomes 256: 640 x 480 scales to 341.3 x 256, kept as 341 x
  // 256. The crop offset is half the surplus, rounded down: (341 - 224) / 2 gives 58 and (256 -
  // 224) / 2 gives 16. A 320 x 240 input scales the target by its longer side: 320 * 256 / 224
  // rounds to 366.
  const Case cases[] = {
      {"224 on 640 x 480", 640, 480, 224, 224, 341, 256, 58, 16},
      {"320 x 240 on 100 x 100", 100, 100, 320, 240, 366, 366, 23, 63},
      {"portrait", 480, 640, 224, 224, 256, 341, 16, 58},
      {"never below the input", 4000, 100, 224, 224, 10240, 256, 5008, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassifyLayout l = classify_layout(c.w, c.h, c.in_w, c.in_h);
    EXPECT_EQ(l.resized_w, c.rw);
    EXPECT_EQ(l.resized_h, c.rh);
    EXPECT_EQ(l.crop_x, c.cx);
    EXPECT_EQ(l.crop_y, c.cy);
  }
}

std::vector<std::uint64_t> ids(const std::vector<ClassPrediction>& p) {
  std::vector<std::uint64_t> out;
  for (const auto& c : p) out.push_back(c.class_id);
  return out;
}

TEST(TopPredictions, ProbabilitiesAreKeptAndLogitsGoThroughSoftmax) {
  const std::vector<std::int64_t> shape{1, 3};
  const std::vector<float> probs{0.2f, 0.3f, 0.5f};
  const auto p = top_predictions(probs, shape, kNoLabels);
  EXPECT_EQ(ids(p), (std::vector<std::uint64_t>{2, 1, 0}));
  EXPECT_EQ(p[0].confidence, 0.5f);
  EXPECT_EQ(p[2].confidence, 0.2f);

  const std::vector<float> logits{1.0f, 2.0f, 3.0f};
  const auto l = top_predictions(logits, shape, kNoLabels);
  EXPECT_EQ(ids(l), (std::vector<std::uint64_t>{2, 1, 0}));
  // The expected softmax is worked out independently: e^3 over the sum is about 0.665 for the top
  // class, and e^1 over the sum about 0.090 for the last.
  const float sum = std::exp(1.0f) + std::exp(2.0f) + std::exp(3.0f);
  EXPECT_NEAR(l[0].confidence, std::exp(3.0f) / sum, 1e-6f);
  EXPECT_NEAR(l[2].confidence, std::exp(1.0f) / sum, 1e-6f);

  struct Case {
    const char* name;
    std::vector<float> values;
    bool softmaxed;
  };
  // Values are kept when none is negative and they sum to 1 within 0.001. The sums here are 1.002
  // and 1.0009, one on either side of that limit. The negative case sums to 1 as well, so the sign
  // alone sends it through softmax.
  const Case cases[] = {
      {"sum off by more than 0.001", {0.2f, 0.3f, 0.502f}, true},
      {"sum within 0.001", {0.2f, 0.3f, 0.5009f}, false},
      {"negative value", {-0.1f, 0.6f, 0.5f}, true},
      {"not a number", {NAN, 0.5f, 0.5f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = top_predictions(c.values, shape, kNoLabels);
    ASSERT_EQ(r.size(), 3u);
    // Exact equality is intended: kept probabilities must come back unaltered, looked up by class
    // because the result is sorted.
    const bool as_is = r[0].confidence == c.values[r[0].class_id];
    EXPECT_EQ(as_is, !c.softmaxed);
  }
}

TEST(TopPredictions, ClassCountComesFromTheShape) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> shape;
    std::size_t values;
    std::size_t predictions;
  };
  // At most five predictions are returned. The second dimension gives the class count, so [2, 2]
  // with four values yields two; without dimensions, the number of values is used.
  const Case cases[] = {
      {"[1, 3]", {1, 3}, 3, 3},
      {"[1, 1000]", {1, 1000}, 1000, 5},
      {"[1, 1000, 1, 1]", {1, 1000, 1, 1}, 1000, 5},
      {"[1, 1]", {1, 1}, 1, 1},
      {"no dimensions", {}, 4, 4},
      {"only the first row of a batch", {2, 2}, 4, 2},
      {"empty", {1, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> values(c.values);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 7);
    const auto r = top_predictions(values, c.shape, kNoLabels);
    EXPECT_EQ(r.size(), c.predictions);
  }
}

TEST(TopPredictions, LabelsAndTies) {
  std::vector<float> logits(1000, 0.0f);
  logits[700] = 5.0f;
  logits[3] = 4.0f;
  logits[999] = 4.0f;
  const std::vector<std::int64_t> shape{1, 1000};
  const auto r = top_predictions(logits, shape, kNoLabels);
  // Classes 3 and 999 tie at 4.0 and the lower id goes first. The last two places go to 0 and 1,
  // the lowest ids among the many zeros.
  EXPECT_EQ(ids(r), (std::vector<std::uint64_t>{700, 3, 999, 0, 1}));
  EXPECT_EQ(r[0].label, "class_700");
  EXPECT_EQ(r[4].label, "class_1");

  const std::vector<std::string> labels{"cat", "dog"};
  const std::vector<float> probs{0.25f, 0.25f, 0.5f};
  const std::vector<std::int64_t> three{1, 3};
  const auto l = top_predictions(probs, three, labels);
  EXPECT_EQ(ids(l), (std::vector<std::uint64_t>{2, 0, 1}));
  // The list has two labels for three classes, so class 2 falls back to its generated name instead
  // of reading past the end.
  EXPECT_EQ(l[0].label, "class_2");
  EXPECT_EQ(l[1].label, "cat");
  EXPECT_EQ(l[2].label, "dog");
}

}  // namespace
}  // namespace velmora::engine
