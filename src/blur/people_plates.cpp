/*
 * Turns one RGB picture into spots for people and number plates. The object detector gives
 * labelled boxes; a confident person box becomes a spot as it is, while a confident vehicle box is
 * cropped, resized and passed to the text detector, whose boxes are then filtered by shape and
 * place. Vehicle boxes and spots are fractions of the picture but text boxes are pixels of the
 * crop, so a plate is mapped back through the vehicle box.
 */
#include "blur/people_plates.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "engine/model_output.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "engine/session.hpp"
#include "engine/text_detection.hpp"
#include "util/numeric.hpp"

namespace velmora::blur {

namespace {

constexpr float kPersonConfidence = 0.35f;
constexpr float kVehicleConfidence = 0.3f;
constexpr std::array<std::string_view, 4> kVehicleLabels = {"car", "bus", "truck", "motorcycle"};
constexpr std::int64_t kSmallestVehicle = 24;
constexpr float kLongSide = 960.0f;
// A small vehicle is enlarged to this long side, at most kMostEnlarged times: the plate of a car
// 300 px wide is some 10 px tall, below the height the text detector finds characters at.
constexpr float kSmallLongSide = 704.0f;
constexpr float kMostEnlarged = 4.0f;
constexpr float kSideStep = 32.0f;
// The box finder's own thresholds, whatever the OCR card says: plates are small and faint.
constexpr engine::DbParams kPlateText{0.3f, 0.6f, 1.5f};
constexpr float kPlateAspect = 1.5f;
constexpr float kPlateTop = 0.25f;
constexpr float kPlateWidth = 0.8f;
// Blue in plane 0, as the text detector was trained.
constexpr image::TensorNorm kTextNorm{image::ChannelOrder::Bgr, 255.0f, {0.485f, 0.456f, 0.406f},
                                      {0.229f, 0.224f, 0.225f}};

bool is_vehicle(std::string_view label) {
  return std::find(kVehicleLabels.begin(), kVehicleLabels.end(), label) != kVehicleLabels.end();
}

// The factor a crop is resized by for the text detector: large ones shrink to kLongSide, small ones
// grow to kSmallLongSide.
float text_scale(const image::ImageView& crop) {
  // A long side of 1920 gives 0.5, 800 stays at 1, 300 gives about 2.35, and 100 would need 7.04
  // but is held at 4.
  const auto long_side = static_cast<float>(std::max(crop.width, crop.height));
  if (long_side >= kSmallLongSide) return std::min(kLongSide / long_side, 1.0f);
  return std::min(kSmallLongSide / long_side, kMostEnlarged);
}

// Rounds the scaled side to whole steps of 32 px, at least one. With q about 2.35 a 300 x 200 crop
// becomes 704 x 480: 200 scales to about 469, or 14.7 steps, taken as 15. Each side rounds on its
// own, so the crop may be stretched a little.
std::uint32_t text_side(float q, std::uint32_t side) {
  const auto steps = std::max<std::uint32_t>(round_sat<std::uint32_t>(q * static_cast<float>(side) / kSideStep), 1);
  return steps * static_cast<std::uint32_t>(kSideStep);
}

// Length over thickness of the line's own rectangle, which turns with a tilted plate; 0 when the box
// carries none.
float own_aspect(const engine::TextBox& box) {
  // Relies on corner 1 following corner 0 along the line and corner 3 lying across it; another
  // order would invert the ratio.
  const auto& c = box.corners;
  const float length = std::hypot(c[1].x - c[0].x, c[1].y - c[0].y);
  const float thickness = std::hypot(c[3].x - c[0].x, c[3].y - c[0].y);
  return thickness > 0.0f ? length / thickness : 0.0f;
}

}  // namespace

std::vector<Spot> plates_from_text(std::span<const engine::TextBox> boxes, const records::DetectionBox& vehicle,
                                   float cw, float ch, float bw, float bh) {
  std::vector<Spot> spots;
  const float vw = vehicle.x2 - vehicle.x1;
  const float vh = vehicle.y2 - vehicle.y1;
  for (const engine::TextBox& box : boxes) {
    const float tx1 = box.x1 / cw;
    const float ty1 = box.y1 / ch;
    const float tx2 = box.x2 / cw;
    const float ty2 = box.y2 / ch;
    const float height = ty2 - ty1;
    // Written as a negation so that NaN is skipped too, and the division below never sees zero.
    if (!(height > 0.0f)) continue;
    // A plate rolled by 15 degrees is wider than tall by less than it is along its own lines.
    const float aspect = std::max((tx2 - tx1) / height * (bw / bh), own_aspect(box));
    // In a 300 x 200 px box, text from (120, 140) to (180, 160) spans 0.2 by 0.1 of it; times 300
    // / 200 that is an aspect of 3, and with its top at 0.7 it passes.
    const bool plate = aspect >= kPlateAspect && ty1 >= kPlateTop && tx2 - tx1 <= kPlateWidth;
    if (!plate) continue;
    // For a vehicle from x 0.2 to 0.5, text at 0.4 to 0.6 of the crop lands at 0.32 to 0.38 of the
    // picture.
    spots.push_back({"plate", vehicle.x1 + tx1 * vw, vehicle.y1 + ty1 * vh, vehicle.x1 + tx2 * vw,
                     vehicle.y1 + ty2 * vh, true});
  }
  return spots;
}

engine::EngineResult<std::vector<Spot>> search_plates(const engine::OnnxEngine& text_detector,
                                                      const image::ImageView& rgb, const records::DetectionBox& vehicle) {
  const auto w = static_cast<float>(rgb.width);
  const auto h = static_cast<float>(rgb.height);
  const auto bw = sat_cast<std::int64_t>((vehicle.x2 - vehicle.x1) * w);
  const auto bh = sat_cast<std::int64_t>((vehicle.y2 - vehicle.y1) * h);
  // Comes before the session check, so a tiny vehicle gives an empty result even when no text
  // model is loaded.
  if (bw < kSmallestVehicle || bh < kSmallestVehicle) return std::vector<Spot>{};
  const image::ImageView crop =
      image::crop_view(rgb, sat_cast<std::uint32_t>(vehicle.x1 * w), sat_cast<std::uint32_t>(vehicle.y1 * h),
                       static_cast<std::uint32_t>(std::min<std::int64_t>(bw, UINT32_MAX)),
                       static_cast<std::uint32_t>(std::min<std::int64_t>(bh, UINT32_MAX)));
  if (!text_detector.det_session) return engine::config_error("텍스트 검출 모델이 로드되지 않았습니다");
  // A box lying wholly outside the picture leaves nothing to search.
  if (crop.width == 0 || crop.height == 0) return std::vector<Spot>{};
  const float q = text_scale(crop);
  const std::uint32_t tw = text_side(q, crop.width);
  const std::uint32_t th = text_side(q, crop.height);
  auto resized = image::resize_image(crop, tw, th, image::Filter::Triangle);
  if (!resized) return engine::image_error(resized.error());
  // Three planes of th rows by tw columns; starting from size_t keeps the product out of 32-bit
  // arithmetic.
  std::vector<float> tensor(std::size_t{3} * tw * th);
  if (auto packed = image::pack_planar(resized->view(), tensor, tw, th, kTextNorm); !packed) {
    return engine::image_error(packed.error());
  }
  // The shape is batch, planes, height, width, and its product must equal the tensor's length.
  auto output = engine::run_session(*text_detector.det_session, {1, 3, th, tw}, std::move(tensor));
  if (!output) return std::move(output).take_error();
  if (output->shape.size() != 4) {
    return engine::inference_error(fmt::format("검출 출력 쉐이프 오류: {}", engine::shape_text(output->shape)));
  }
  // The map's size is taken from the model's output, not from tw and th; a negative dimension
  // becomes 0 instead of wrapping.
  const auto map_h = static_cast<std::uint32_t>(std::clamp<std::int64_t>(output->shape[2], 0, UINT32_MAX));
  const auto map_w = static_cast<std::uint32_t>(std::clamp<std::int64_t>(output->shape[3], 0, UINT32_MAX));
  const auto cw = static_cast<float>(crop.width);
  const auto ch = static_cast<float>(crop.height);
  // Boxes are wanted in crop pixels, not map pixels, since plates_from_text divides them by the
  // same cw and ch.
  const std::vector<engine::TextBox> boxes = engine::db_text_boxes(output->data, map_w, map_h, cw, ch, kPlateText);
  return plates_from_text(boxes, vehicle, cw, ch, static_cast<float>(bw), static_cast<float>(bh));
}

engine::EngineResult<std::vector<Spot>> detect_people_plates(const BlurEngines& engines,
                                                             const image::ImageView& rgb, bool plates, bool people,
                                                             bool fine_detection, std::uint32_t detector_side) {
  std::vector<Spot> spots;
  // Asked first, so its answer wins over the empty result below.
  if (auto missing = missing_search_model(engines, plates, people)) return std::move(*missing);
  if (!engines.detector || (!plates && !people)) return spots;
  std::vector<records::DetectionBox> boxes;
  if (detector_side > 0) {
    auto found = engine::detect_objects_within(*engines.detector, rgb, detector_side, fine_detection);
    if (!found) return std::move(found).take_error();
    boxes = std::move(*found);
  } else {
    auto output = engine::run_model(*engines.detector, rgb, fine_detection);
    if (!output) return std::move(output).take_error();
    // A model that yields another kind of output gives no spots rather than an error.
    auto* detections = std::get_if<engine::DetectionOutput>(&*output);
    if (detections == nullptr) return spots;
    boxes = std::move(detections->boxes);
  }
  // No vehicle label equals "person", so a box takes at most one of the two branches.
  for (const records::DetectionBox& box : boxes) {
    if (people && box.label == "person" && box.confidence >= kPersonConfidence) {
      spots.push_back({"person", box.x1, box.y1, box.x2, box.y2, true});
    }
    if (plates && engines.text_detector && is_vehicle(box.label) && box.confidence >= kVehicleConfidence) {
      auto found = search_plates(*engines.text_detector, rgb, box);
      if (!found) return std::move(found).take_error();
      spots.insert(spots.end(), found->begin(), found->end());
    }
  }
  return spots;
}

}  // namespace velmora::blur
