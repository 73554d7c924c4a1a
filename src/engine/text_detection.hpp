#pragma once
// Text detection, the first stage of OCR: the detector of an ocr card (a DB-style model giving a
// per-pixel text probability map) run on one picture, and the box finder that turns such a map
// into axis-aligned text boxes in reading order. The box finder is pure and serves any map (the
// mosaic feature builds its own and calls it with fixed thresholds).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/model_card.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/model_output.hpp"
#include "image/image.hpp"

namespace velmora::engine {

// Thresholds of the box finder; each card key that is absent takes its own default.
struct DbParams {
  float det_threshold = kDefaultDetThreshold;  // a map pixel is text when its value is above this
  float box_threshold = kDefaultBoxThreshold;  // least mean value over a region's rectangle
  float unclip_ratio = kDefaultUnclipRatio;    // how far a box is grown (area * ratio / perimeter)

  static DbParams from_card(const PostprocessSpec& postprocess);
};

struct TextPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Edges in picture pixels (a box over columns 10..19 has x1 = 10, x2 = 20), clamped to the picture.
// `score` is the mean map value over the line's own rectangle before it was grown: the tightest
// rectangle around its region, turned with a tilted line (an upright box would count the empty
// corners a tilted line leaves), upright unless turning makes it clearly smaller. `corners` is
// that rectangle grown as the box is and scaled to the picture, not clamped: top-left, top-right,
// bottom-right, bottom-left of the line as it reads.
struct TextBox {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  float score = 0.0f;
  std::array<TextPoint, 4> corners{};
};

// The detector's input size for a picture and the factor (at most 1) it was reduced by: the short
// side brought to 640, the long side kept within 960..4000, never enlarged; sides rounded to 32.
struct DetectionSize {
  std::uint32_t width = 32;
  std::uint32_t height = 32;
  float scale = 1.0f;
};

DetectionSize detection_size(std::uint32_t width, std::uint32_t height);

struct DetectedText {
  std::vector<TextBox> boxes;  // reading order
  float scale = 1.0f;          // the detection scale `s`
};

// Runs the engine's text detector on a picture (any pixel format; grey counts as three equal
// channels, alpha is ignored). The tensor holds blue in plane 0 with the constants 0.485 / 0.229
// and red in plane 2 with 0.406 / 0.225. Errors: Config "텍스트 검출 모델이 로드되지 않았습니다"
// without a detector, Inference "검출 출력 쉐이프 오류: {shape}" when the output is not 4-D, and the
// session's own errors unchanged.
EngineResult<DetectedText> detect_text_boxes(const OnnxEngine& engine,
                                             const image::ImageView& picture);

// The same detection with the picture reduced by `scale` (clamped to 0..1; sides rounded to 32)
// instead of detection_size's: a second, larger look at lines found too small.
DetectionSize detection_size_at(std::uint32_t width, std::uint32_t height, float scale);
EngineResult<DetectedText> detect_text_boxes_at(const OnnxEngine& engine, const image::ImageView& picture,
                                                float scale);

// Regions of map values above det_threshold (8-connected, grown breadth-first), kept when they
// have at least 4 pixels, both sides at least 3 and a mean of at least box_threshold over their own
// rectangle (see TextBox); grown, scaled to pic_w x pic_h and ordered top to bottom, left to right among boxes
// whose tops differ by less than half the lower box's height (so the order does not change with
// the picture's size). A zero size or a map shorter than map_w * map_h gives no boxes.
// All arithmetic is in 32-bit floats.
std::vector<TextBox> db_text_boxes(std::span<const float> map, std::uint32_t map_w,
                                   std::uint32_t map_h, float pic_w, float pic_h,
                                   const DbParams& params);

// The boxes found on a picture of pic_w x pic_h as they lie on that picture turned by 180 degrees:
// edges and corners turned about its centre (the corners still top-left first as the turned line
// reads), in db_text_boxes' reading order of the turned picture.
std::vector<TextBox> half_turn_boxes(std::vector<TextBox> boxes, float pic_w, float pic_h);

}  // namespace velmora::engine
