// The detection stage of OCR: size, resize, tensor, one run of the detector, the box finder.
#include "engine/text_detection.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "util/numeric.hpp"

namespace velmora::engine {
namespace {

// Side lengths in pixels that detection_size weighs against each other, and the step both sides
// must fit.
constexpr float kShortSide = 640.0f;
constexpr float kLeastLongSide = 960.0f;
constexpr float kMostLongSide = 4000.0f;
constexpr float kSideStep = 32.0f;

// Blue in plane 0: the detector was trained on BGR input.
constexpr image::TensorNorm kDetectionNorm{image::ChannelOrder::Bgr, 255.0f, {0.485f, 0.456f, 0.406f},
                                           {0.229f, 0.224f, 0.225f}};

// Gives a whole multiple of 32 and at least 32: a side of 960 stays 960, while a side of 10
// becomes 32 instead of 0.
std::uint32_t step_side(float side) {
  return static_cast<std::uint32_t>(kSideStep) *
         std::max<std::uint32_t>(1, round_sat<std::uint32_t>(side / kSideStep));
}

}  // namespace

// Only values present on the card replace the defaults of DbParams.
DbParams DbParams::from_card(const PostprocessSpec& postprocess) {
  DbParams p;
  if (postprocess.det_threshold) p.det_threshold = *postprocess.det_threshold;
  if (postprocess.box_threshold) p.box_threshold = *postprocess.box_threshold;
  if (postprocess.unclip_ratio) p.unclip_ratio = *postprocess.unclip_ratio;
  return p;
}

// A 1280x1280 picture gets scale 0.75 and size 960x960, because the long-side minimum outweighs
// the 0.5 that the short side asks for. An 8000x640 strip gets 0.5 and 4000x320, held down by the
// long-side maximum. A 640x480 picture keeps its size.
DetectionSize detection_size(std::uint32_t width, std::uint32_t height) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  const float longer = std::max(w, h);
  const float shorter = std::min(w, h);
  // The inner min lets the long-side limit cap the short-side wish, the max then keeps the long
  // side from falling under its minimum, and the outer min rules out enlarging.
  const float s = std::min(
      1.0f, std::max(kLeastLongSide / longer, std::min(kMostLongSide / longer, kShortSide / shorter)));
  // Each side is stepped on its own, so the true ratio per side can differ slightly from the
  // returned scale.
  return {step_side(s * w), step_side(s * h), s};
}

namespace {

EngineResult<DetectedText> detect_sized(const OnnxEngine& engine, const image::ImageView& picture,
                                        const DetectionSize& size) {
  if (!engine.det_session) return config_error("텍스트 검출 모델이 로드되지 않았습니다");
  auto resized = image::resize_image(picture, size.width, size.height, image::Filter::Triangle);
  if (!resized) return image_error(resized.error());
  // Three planes of floats; starting from size_t keeps the product out of 32-bit arithmetic.
  std::vector<float> tensor(std::size_t{3} * size.width * size.height);
  auto packed = image::pack_planar(resized->view(), tensor, size.width, size.height, kDetectionNorm);
  if (!packed) return image_error(packed.error());

  // Batch, channels, height, width: height comes before width, unlike in the calls above.
  const std::vector<std::int64_t> shape{1, 3, size.height, size.width};
  auto output = run_session(*engine.det_session, shape, std::move(tensor));
  if (!output) return std::move(output).error();
  // The map's height and width are read from dimensions 2 and 3, so the rank must be settled
  // first.
  if (output->shape.size() != 4) {
    return inference_error(fmt::format("검출 출력 쉐이프 오류: {}", shape_text(output->shape)));
  }
  // Clamped because a negative or oversized dimension would wrap in the cast to 32 bits.
  const auto map_h = static_cast<std::uint32_t>(std::clamp<std::int64_t>(output->shape[2], 0, UINT32_MAX));
  const auto map_w = static_cast<std::uint32_t>(std::clamp<std::int64_t>(output->shape[3], 0, UINT32_MAX));
  return DetectedText{db_text_boxes(output->data, map_w, map_h, static_cast<float>(picture.width),
                                    static_cast<float>(picture.height),
                                    DbParams::from_card(engine.card.postprocess)),
                      size.scale};
}

}  // namespace

// Skips the side limits of detection_size and uses the caller's scale, clamped to 0 through 1; a
// scale of 0 still gives 32x32. The result carries the clamped scale.
DetectionSize detection_size_at(std::uint32_t width, std::uint32_t height, float scale) {
  const float s = std::clamp(scale, 0.0f, 1.0f);
  return {step_side(s * static_cast<float>(width)), step_side(s * static_cast<float>(height)), s};
}

EngineResult<DetectedText> detect_text_boxes(const OnnxEngine& engine, const image::ImageView& picture) {
  return detect_sized(engine, picture, detection_size(picture.width, picture.height));
}

EngineResult<DetectedText> detect_text_boxes_at(const OnnxEngine& engine, const image::ImageView& picture,
                                                float scale) {
  return detect_sized(engine, picture, detection_size_at(picture.width, picture.height, scale));
}

}  // namespace velmora::engine
