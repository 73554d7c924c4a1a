#pragma once
// People and number plates: the object detector finds people and vehicles; inside each vehicle the
// text detector of the OCR model looks for plate-shaped text.
#include <cstdint>
#include <span>
#include <vector>

#include "blur/blur.hpp"
#include "blur/engines.hpp"
#include "engine/model_output.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/text_detection.hpp"

namespace velmora::blur {

// Spots of kind "person" (when `people`) and "plate" (when `plates`), per detection in the
// detector's order. Nothing, and no run, without the detector or with both flags off; plates are
// skipped without the text detector. `fine_detection` is the process-wide flag for this call. A
// `detector_side` other than 0 fits the picture within that many pixels a side for a detector whose
// input takes any size (a video frame, where people and cars that matter are large), else the
// detector's card size is used.
// Errors: Image when the picture cannot be encoded for the detector, Config when a vehicle is
// searched and the OCR model has no text-detection session, Inference for a text map that is not
// 4-D; the detectors' own errors unchanged. One failing vehicle ends the call.
engine::EngineResult<std::vector<Spot>> detect_people_plates(const BlurEngines& engines,
                                                             const image::ImageView& rgb, bool plates, bool people,
                                                             bool fine_detection, std::uint32_t detector_side = 0);

// The plates in one vehicle box (fractions of `rgb`): nothing for a box under 24 x 24 px. The crop
// reaches the text detector at most 960 px on its long side, and a crop under 704 px is enlarged
// towards 704 px (at most four times), so the plates of distant cars are read at a usable size.
engine::EngineResult<std::vector<Spot>> search_plates(const engine::OnnxEngine& text_detector,
                                                      const image::ImageView& rgb, const records::DetectionBox& vehicle);

// The plate spots among text boxes found in a bw x bh px vehicle crop of cw x ch px, mapped into
// the vehicle box: wider than tall by 1.5 in pixels (upright, or along the line's own turned
// rectangle), not in the top quarter, at most 0.8 of the vehicle's width.
std::vector<Spot> plates_from_text(std::span<const engine::TextBox> boxes, const records::DetectionBox& vehicle,
                                   float cw, float ch, float bw, float bh);

}  // namespace velmora::blur
