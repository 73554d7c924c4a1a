/*
 * Builds the JSON values of single findings and of the optional lists that hold them. Each list
 * overload goes through one shared template, which calls back into the overload for its element
 * type, so an entry in a list has the same form as one converted alone.
 */
#include "records/records.hpp"

namespace velmora::records {

json::Json to_json(const OcrLine& line) {
  json::Json j = json::Json::object();
  j["text"] = line.text;
  j["confidence"] = json::f32(line.confidence);
  j["x1"] = json::f32(line.x1);
  j["y1"] = json::f32(line.y1);
  j["x2"] = json::f32(line.x2);
  j["y2"] = json::f32(line.y2);
  return j;
}

json::Json to_json(const DetectionBox& box) {
  json::Json j = json::Json::object();
  j["x1"] = json::f32(box.x1);
  j["y1"] = json::f32(box.y1);
  j["x2"] = json::f32(box.x2);
  j["y2"] = json::f32(box.y2);
  // The class id is stored as an integer; only the coordinates and the confidence take the f32
  // form.
  j["class_id"] = box.class_id;
  j["label"] = box.label;
  j["confidence"] = json::f32(box.confidence);
  return j;
}

json::Json to_json(const ClassPrediction& prediction) {
  json::Json j = json::Json::object();
  j["class_id"] = prediction.class_id;
  j["label"] = prediction.label;
  j["confidence"] = json::f32(prediction.confidence);
  return j;
}

namespace {

// Keeps "not run" style absence apart from "nothing found": an absent list gives null, an empty
// one gives [].
template <class T>
json::Json list_json(const std::optional<std::vector<T>>& items) {
  if (!items) return nullptr;
  json::Json out = json::Json::array();
  for (const T& item : *items) out.push_back(to_json(item));
  return out;
}

}  // namespace

json::Json to_json(const std::optional<std::vector<DetectionBox>>& boxes) { return list_json(boxes); }

json::Json to_json(const std::optional<std::vector<ClassPrediction>>& predictions) {
  return list_json(predictions);
}

}  // namespace velmora::records
