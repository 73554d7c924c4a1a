#pragma once
// run_model: the one way every feature runs the loaded model on a picture. It decodes the picture
// bytes (when given bytes) and runs the pipeline of the card's category: OCR, object detection or classification.
// Blocking; any number of threads may run one shared engine at once.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/onnx_engine.hpp"
#include "engine/model_output.hpp"
#include "engine/session.hpp"
#include "image/image.hpp"
#include "util/result.hpp"

namespace velmora::engine {

// `fine_detection` is the process-wide flag as read for this call; detectors then also search four
// overlapping tiles. Errors: Image "이미지 디코딩 실패: {}" for bytes that are not a picture, Config
// for categories without a pipeline, and the errors of the pipeline.
EngineResult<ModelOutput> run_model(const OnnxEngine& engine, std::span<const std::uint8_t> bytes,
                                    bool fine_detection);
// The same on a decoded picture, in its own pixel format and orientation.
EngineResult<ModelOutput> run_model(const OnnxEngine& engine, const image::ImageView& picture,
                                    bool fine_detection);

// The loaded detector with a picture fitted within `side` x `side` when its input takes any size
// (raw heads), else at its card's size; with `fine_detection` also over the four tiles.
EngineResult<std::vector<DetectionBox>> detect_objects_within(const OnnxEngine& engine,
                                                              const image::ImageView& picture,
                                                              std::uint32_t side, bool fine_detection);

// The [1, 3, in_h, in_w] classifier input: the short side resized to max(in_w, in_h) * 256 / 224
// (triangle filter), the centre cropped, RGB planes normalised with the ImageNet mean and deviation.
Result<std::vector<float>> classify_tensor(const image::ImageView& picture, std::uint32_t in_w,
                                           std::uint32_t in_h);

// The classification pipeline on one session; session errors pass through unchanged.
EngineResult<std::vector<ClassPrediction>> classify_with(Session& session, std::uint32_t in_w,
                                                         std::uint32_t in_h,
                                                         std::span<const std::string> labels,
                                                         const image::ImageView& picture);

}  // namespace velmora::engine
