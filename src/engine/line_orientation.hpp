#pragma once
// Whether the text lines of a page stand upside down, told by the line-orientation classifier
// (0° or 180°) on a few of the page's detected boxes before any line is read. A page held upside
// down is then read turned at once, instead of being read as it is first, poorly, at the cost of a
// whole reading. The classifier is small and runs on a handful of line crops, so a page standing
// upright pays next to nothing for the look.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/onnx_engine.hpp"
#include "engine/text_detection.hpp"
#include "image/image.hpp"

namespace velmora::engine {

// The file of the line-orientation classifier an ocr engine loads from the models folder when it
// is there (PP-OCR's mobile angle classifier: 48 x 192 BGR lines, classes 0° and 180°).
inline constexpr std::string_view kLineOrientationFile = "ch_ppocr_mobile_v2.0_cls_infer.onnx";

// The boxes the classifier looks at: up to six of the widest that lie flat (at least twice as wide
// as high), widest first, ties in box order. Tall boxes (vertical text, a page turned a quarter)
// tell nothing of a half turn; an empty answer means the page gives no verdict.
std::vector<std::size_t> orientation_sample(std::span<const TextBox> boxes);

// The verdict on the classifier's probabilities of 180° for what it was shown of the sampled
// lines (line_orientation.cpp cuts up to two stretches of each): upside down when there are at
// least three and at least three quarters of them are 180° with a probability of 0.9 or more.
bool sample_upside_down(std::span<const float> upside_down_probabilities);

// Runs the engine's line-orientation classifier on the sampled boxes of `picture` (8-bit RGB) in
// one batch and gives sample_upside_down's verdict; false without the classifier or with fewer
// than three sampled boxes. The session's errors unchanged; Inference "방향 분류 출력 쉐이프
// 오류: {shape}" for an output that is not one pair of scores per stretch.
EngineResult<bool> lines_upside_down(const OnnxEngine& engine, const image::ImageView& picture,
                                     std::span<const TextBox> boxes);

}  // namespace velmora::engine
