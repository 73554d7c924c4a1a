/*
 * Writes a marked area as JSON, with the edges and switch in a separate step so that other objects
 * can carry them too.
 */
#include "records/marked_area.hpp"

namespace velmora::records {

void add_area_box(json::Json& object, const MarkedArea& area) {
  object["x1"] = json::f32(area.x1);
  object["y1"] = json::f32(area.y1);
  object["x2"] = json::f32(area.x2);
  object["y2"] = json::f32(area.y2);
  object["on"] = area.on;
}

json::Json marked_area_json(const MarkedArea& area) {
  json::Json j = json::Json::object();
  j["kind"] = area.kind;
  // Called after "kind" is set, because the box keys follow the object's own.
  add_area_box(j, area);
  return j;
}

}  // namespace velmora::records
