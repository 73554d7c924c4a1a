// The focus point of a photo for subject-aware cropping. The detector is given the photo as it was
// decoded for the fit (no second encoding): a detector of raw heads sees it fitted within
// kFocusSide on an input only as large as the picture needs, another at its card's size. When it is
// missing or gives no usable box, the saliency estimate runs on the photo fitted within 256 x 256,
// in grey.
#include <algorithm>
#include <cmath>

#include "cutout/cutout.hpp"
#include "cutout/focus_math.hpp"
#include "engine/detection.hpp"
#include "engine/model_output.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "image/image.hpp"

namespace velmora::cutout {
namespace {

constexpr std::uint32_t kSaliencySide = 256;

// The photo scaled to fit within side x side, aspect kept (small photos grow); each side rounded
// and at least 1.
Result<image::Image> fitted(const image::ImageView& photo, std::uint32_t side) {
  const image::ImageSize size = image::fit_within({photo.width, photo.height}, side, side);
  return image::resize_image(photo, size.width, size.height, image::Filter::Triangle);
}

}  // namespace

std::optional<Focus> detected_focus(const image::ImageView& photo, const engine::OnnxEngine& detector,
                                    bool fine_detection) {
  // The fine pass looks for what is small, so it keeps the card's full size.
  const std::uint32_t side = fine_detection ? std::max(detector.card.input.width, detector.card.input.height)
                                            : kFocusSide;
  auto boxes = engine::detect_objects_within(detector, photo, side, fine_detection);
  if (!boxes) return std::nullopt;
  return detail::focus_from_boxes(*boxes);
}

Focus estimated_focus(const image::ImageView& photo) {
  auto small = fitted(photo, kSaliencySide);
  if (!small) return kCentre;
  const image::Image grey = image::convert_image(small->view(), image::PixelFormat::Grey8);
  return detail::saliency_focus(grey.pixels(), grey.width(), grey.height());
}

Focus find_subject_focus(const image::ImageView& photo, const engine::OnnxEngine* detector,
                         bool fine_detection) {
  if (detector != nullptr) {
    if (const auto focus = detected_focus(photo, *detector, fine_detection)) return *focus;
  }
  return estimated_focus(photo);
}

}  // namespace velmora::cutout
