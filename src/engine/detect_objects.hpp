#pragma once
// Running a detector on a picture: the letterboxed tensor, one run, the decoder the card asks for,
// and the fine pass that searches four overlapping tiles again.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/detection.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/records.hpp"
#include "engine/session.hpp"
#include "image/image.hpp"

namespace velmora::engine {

// The [1, 3, in_h, in_w] input: the picture resized (triangle filter) onto a grey (114) canvas.
// Standard form: RGB planes / 255; YOLOX form: BGR planes with the 8-bit values as they are.
Result<std::vector<float>> letterbox_tensor(const image::ImageView& picture,
                                            const LetterboxLayout& layout, LetterboxForm form);

// Letterbox, run `session`, decode. Decoder messages become Inference errors; session errors pass
// through unchanged.
EngineResult<std::vector<DetectionBox>> detect_with(Session& session,
                                                    const DetectorSettings& settings,
                                                    std::span<const std::string> labels,
                                                    const image::ImageView& picture);

using Detector = std::function<EngineResult<std::vector<DetectionBox>>(const image::ImageView&)>;

// Runs `detect` on the four corner tiles and adds what only the tiles found to `whole`. The error
// of any tile ends the pass and `whole` is dropped.
EngineResult<std::vector<DetectionBox>> fine_pass(const Detector& detect,
                                                  const image::ImageView& picture,
                                                  std::vector<DetectionBox> whole,
                                                  float iou_threshold);

// The loaded detector on a picture of any pixel format.
EngineResult<std::vector<DetectionBox>> detect_objects(const OnnxEngine& engine,
                                                       const image::ImageView& picture);

// The loaded detector with a picture fitted within `side` x `side` when its input takes any size
// (raw heads), else at its card's size; with `fine_detection` also over the four tiles.
EngineResult<std::vector<DetectionBox>> detect_objects_within(const OnnxEngine& engine,
                                                              const image::ImageView& picture,
                                                              std::uint32_t side, bool fine_detection);

// The fine pass of the loaded detector over `whole`, the boxes it found on the whole picture.
EngineResult<std::vector<DetectionBox>> fine_detection_merge(const OnnxEngine& engine,
                                                             const image::ImageView& picture,
                                                             std::vector<DetectionBox> whole);

}  // namespace velmora::engine
