/*
 * Pins the exact JSON text of the three small finding records by building one value of each and
 * comparing its dump.
 */
#include <limits>

#include <gtest/gtest.h>

#include "records/records.hpp"

namespace velmora::records {
namespace {

TEST(Records, JsonKeepsFieldOrderAndTheF32Rule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.1f prints as 0.1, without the extra digits of a double; 0.0 keeps its fraction and NaN
  // becomes null.
  EXPECT_EQ(json::dump(to_json(OcrLine{"합계 1,000", 0.1f, 0.0f, 0.25f, 1.0f, nan})),
            R"({"text":"합계 1,000","confidence":0.1,"x1":0.0,"y1":0.25,"x2":1.0,"y2":null})");
  EXPECT_EQ(json::dump(to_json(DetectionBox{0.1f, 0.2f, 0.3f, 0.4f, 2, "car", 0.9f})),
            R"({"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"class_id":2,"label":"car","confidence":0.9})");
  EXPECT_EQ(json::dump(to_json(ClassPrediction{7, "cat", 0.7f})),
            R"({"class_id":7,"label":"cat","confidence":0.7})");
}

}  // namespace
}  // namespace velmora::records
