// The focus point of a photo for subject-aware cropping. The detector sees the photo fitted within
// its own input size, at most 960 x 960 (triangle filter, small photos enlarged), as a quality-75
// baseline JPEG: a larger picture would only be shrunk again inside it (with the fine pass, which
// cuts tiles out of it, always within 960 x 960). When it is missing or gives
// no usable box, the saliency estimate runs on the photo fitted within 256 x 256, in grey.
#include <algorithm>
#include <cmath>
#include <variant>

#include "cutout/cutout.hpp"
#include "cutout/focus_math.hpp"
#include "engine/detection.hpp"
#include "engine/model_output.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "image/image.hpp"

namespace velmora::cutout {
namespace {

constexpr std::uint32_t kDetectorSide = 960;
constexpr int kDetectorJpegQuality = 75;
constexpr std::uint32_t kSaliencySide = 256;

// The photo scaled to fit within side x side, aspect kept (small photos grow); each side rounded
// and at least 1.
Result<image::Image> fitted(const image::ImageView& photo, std::uint32_t side) {
  const image::ImageSize size = image::fit_within({photo.width, photo.height}, side, side);
  return image::resize_image(photo, size.width, size.height, image::Filter::Triangle);
}

std::optional<Focus> detector_focus(const image::ImageView& photo,
                                    const engine::OnnxEngine& detector, bool fine_detection) {
  const engine::DetectorSettings settings = engine::detector_settings(detector.card, detector.labels.size());
  // The fine pass cuts tiles out of the picture, which want the larger picture.
  const auto side = [&](std::uint32_t input) {
    return fine_detection || input == 0 ? kDetectorSide : std::min(input, kDetectorSide);
  };
  const std::uint32_t in_w = side(settings.in_w);
  const std::uint32_t in_h = side(settings.in_h);
  const image::ImageSize size = image::fit_within({photo.width, photo.height}, in_w, in_h);
  auto small = image::resize_image(photo, size.width, size.height, image::Filter::Triangle);
  if (!small) return std::nullopt;
  const image::Image rgb = image::convert_image(small->view(), image::PixelFormat::Rgb8);
  auto jpeg = image::encode_jpeg(rgb.view(), kDetectorJpegQuality);
  if (!jpeg) return std::nullopt;
  auto output = engine::run_model(detector, *jpeg, fine_detection);
  if (!output) return std::nullopt;
  const auto* detections = std::get_if<engine::DetectionOutput>(&*output);
  if (detections == nullptr) return std::nullopt;
  return detail::focus_from_boxes(detections->boxes);
}

Focus saliency(const image::ImageView& photo) {
  auto small = fitted(photo, kSaliencySide);
  if (!small) return kCentre;
  const image::Image grey = image::convert_image(small->view(), image::PixelFormat::Grey8);
  return detail::saliency_focus(grey.pixels(), grey.width(), grey.height());
}

}  // namespace

Focus find_subject_focus(const image::ImageView& photo, const engine::OnnxEngine* detector,
                         bool fine_detection) {
  if (detector != nullptr) {
    if (const auto focus = detector_focus(photo, *detector, fine_detection)) return *focus;
  }
  return saliency(photo);
}

}  // namespace velmora::cutout
