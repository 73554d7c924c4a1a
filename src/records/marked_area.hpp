#pragma once
// An area of a picture marked to be hidden, as the page shows and edits it: a face or a plate for
// the mosaic, personal data to black out. Edges are fractions 0..1 of the picture, origin top-left,
// single precision; the user switches an area off to keep it visible.
#include <string>

#include "util/json.hpp"

namespace velmora::records {

struct MarkedArea {
  std::string kind;
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  bool on = true;
  bool operator==(const MarkedArea&) const = default;
};

// Adds "x1", "y1", "x2", "y2" (floats by the f32 rule) and "on" to `object`, after its other keys.
void add_area_box(json::Json& object, const MarkedArea& area);

// {"kind", "x1", "y1", "x2", "y2", "on"}.
json::Json marked_area_json(const MarkedArea& area);

}  // namespace velmora::records
