#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/webcam/webcam.hpp"
#include "records/records.hpp"
#include "util/json_writer.hpp"

namespace velmora::camera {
namespace {

using records::ClassPrediction;
using records::DetectionBox;

TEST(CameraFrameResult, WritesKeysInOrderAndAbsentListsAsNull) {
  CameraFrameResult r;
  r.ms = 18446744073709551615u;
  r.width = 640;
  r.height = 480;
  r.predictions = std::vector<ClassPrediction>{{7, "개", 0.1f}};
  EXPECT_EQ(json::dump(r.to_json()),
            R"({"ms":18446744073709551615,"width":640,"height":480,"detections":null,)"
            R"("predictions":[{"class_id":7,"label":"개","confidence":0.1}]})");
  r.predictions.reset();
  r.detections.emplace();
  EXPECT_EQ(json::dump(r.to_json()), R"({"ms":18446744073709551615,"width":640,"height":480,"detections":[],"predictions":null})");
}

// The webcam reply and the processed-file record write findings alike, float for float.
TEST(CameraFrameResult, ListsReadAsTheProcessedFileRecordWritesThem) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::optional<std::vector<DetectionBox>>> boxes = {
      std::nullopt,
      std::vector<DetectionBox>{},
      std::vector<DetectionBox>{{0.1f, 1e-7f, 1.0f, 0.333333343f, 2, "car \"x\"", inf},
                                {0.0f, 0.5f, 0.99999994f, 3e-5f, 0, "사람", std::nanf("")}}};
  for (const auto& b : boxes) {
    std::string streamed;
    json::Writer w(streamed);
    w.begin_object();
    records::write_detections_field(w, b);
    w.end_object();
    EXPECT_EQ(json::dump(json::Json{{"detections", records::to_json(b)}}), streamed);
  }
  const std::optional<std::vector<ClassPrediction>> predictions =
      std::vector<ClassPrediction>{{900, "class_900", 0.0123f}, {1, "", 1.0f}};
  std::string streamed;
  json::Writer w(streamed);
  w.begin_object();
  records::write_predictions_field(w, predictions);
  w.end_object();
  EXPECT_EQ(json::dump(json::Json{{"predictions", records::to_json(predictions)}}), streamed);
}

}  // namespace
}  // namespace velmora::camera
