/*
 * Works out sizes, windows and offsets for fitting a photo to a preset, using numbers alone.
 * plan_geometry picks one of four shapes and fills in the plan through the smaller helpers.
 * max_reduction runs the same planning for each preset to learn how small a photo may be decoded,
 * so a change to the planning reaches the decoding too. The logo functions work on the finished
 * picture's size, with the width found before the position.
 */
#include "photo/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/image.hpp"
#include "util/numeric.hpp"

namespace velmora::photo {

namespace {

constexpr float kMaxCropLoss = 0.3f;
constexpr float kShrinkFactor = 0.85f;
constexpr float kLogoScaleMin = 0.03f;
constexpr float kLogoScaleMax = 0.9f;
constexpr std::uint32_t kLogoMinWidth = 8;
constexpr float kLogoMarginShare = 0.03f;

// A rounded window side, kept within 1..limit.
std::uint32_t window_side(float v, std::uint32_t limit) {
  const auto side = sat_cast<std::int64_t>(std::round(v));
  // Raising a limit of 0 to 1 keeps the clamp's bounds in order, which std::clamp requires.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(side, 1, std::max<std::uint32_t>(limit, 1)));
}

// Places the window's middle on the focus point, then pushes the window back inside the side: side
// 4000, window 3000 and focus 0.9 give 2100, which is cut to the last valid origin, 1000.
std::uint32_t window_origin(std::uint32_t side, std::uint32_t window, float focus) {
  const float centre = static_cast<float>(side) * focus - static_cast<float>(window) / 2.0f;
  const auto origin = sat_cast<std::int64_t>(std::round(centre));
  const std::int64_t last = static_cast<std::int64_t>(side) - static_cast<std::int64_t>(window);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(origin, 0, std::max<std::int64_t>(last, 0)));
}

}  // namespace

float crop_loss(std::uint32_t w, std::uint32_t h, const Preset& preset) {
  if (preset.mode != PresetMode::Crop || w == 0 || h == 0 || preset.width == 0 || preset.height == 0) return 0.0f;
  const float r = (static_cast<float>(w) / static_cast<float>(h)) /
                  (static_cast<float>(preset.width) / static_cast<float>(preset.height));
  // r is above 1 when the photo is wider than the preset and below 1 when it is narrower; the
  // smaller of r and 1/r is the share kept in both cases.
  return 1.0f - std::min(r, 1.0f / r);
}

bool should_crop(std::uint32_t w, std::uint32_t h, const Preset& preset, bool no_crop, bool auto_fit) {
  if (preset.mode != PresetMode::Crop || preset.height == 0 || no_crop) return false;
  if (auto_fit && w != 0 && h != 0 && preset.width != 0) return crop_loss(w, h, preset) <= kMaxCropLoss;
  return true;
}

Size fit_within(Size src, std::uint32_t box_w, std::uint32_t box_h) {
  const image::ImageSize fitted = image::fit_within({src.width, src.height}, box_w, box_h);
  return {fitted.width, fitted.height};
}

// Keeps the full side in the direction where the photo is too short and trims the other: 4000x3000
// at 1:1 gives a 3000x3000 window, at x 500 for a centred focus. `ph` must not be 0; plan_geometry
// comes here only with a fixed height.
Window crop_window(Size src, std::uint32_t pw, std::uint32_t ph, float fx, float fy) {
  const float aspect = static_cast<float>(pw) / static_cast<float>(ph);
  const float w = static_cast<float>(src.width);
  const float h = static_cast<float>(src.height);
  Window win;
  if (w / h > aspect) {
    win.width = window_side(aspect * h, src.width);
    win.height = window_side(h, src.height);
  } else {
    win.width = window_side(w, src.width);
    win.height = window_side(w / aspect, src.height);
  }
  win.x = window_origin(src.width, win.width, fx);
  win.y = window_origin(src.height, win.height, fy);
  return win;
}

// Widened to signed 64 bits before subtracting, so an `inner` larger than the canvas gives a
// negative offset instead of wrapping round.
Offset centre_offset(Size canvas, Size inner) {
  return {(static_cast<std::int64_t>(canvas.width) - inner.width) / 2,
          (static_cast<std::int64_t>(canvas.height) - inner.height) / 2};
}

Size width_mode_size(Size src, std::uint32_t pw) {
  const double w = src.width == 0 ? 1.0 : static_cast<double>(src.width);
  const double h = std::round(static_cast<double>(pw) * src.height / w);
  // The lower bound keeps very flat pictures drawable: 4000x3 at width 100 rounds to height 0 and
  // becomes 1. The upper bound keeps the cast within range.
  return {pw, static_cast<std::uint32_t>(std::clamp(h, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())))};
}

Size shrink_step(Size src) {
  const auto box_w = sat_cast<std::uint32_t>(std::floor(static_cast<float>(src.width) * kShrinkFactor));
  const auto box_h = sat_cast<std::uint32_t>(std::floor(static_cast<float>(src.height) * kShrinkFactor));
  return fit_within(src, box_w, box_h);
}

GeometryPlan plan_geometry(Size src, const Preset& preset, const PhotoOptions& options, float fx, float fy) {
  if (!options.smart) fx = fy = 0.5f;
  GeometryPlan plan;
  const Size box{preset.width, preset.height};
  const bool fixed_height = preset.height != 0;
  const bool crop = preset.mode == PresetMode::Crop && fixed_height &&
                    should_crop(src.width, src.height, preset, options.no_crop, options.auto_fit);
  if (crop) {
    plan.shape = Shape::kCrop;
    plan.window = crop_window(src, preset.width, preset.height, fx, fy);
    plan.output = plan.inner = box;
  } else if ((preset.mode == PresetMode::Fit || preset.mode == PresetMode::Crop) && fixed_height) {
    // Crop presets that should_crop turned down land here too, so they still come out at exactly
    // the preset's size.
    plan.shape = Shape::kFitCanvas;
    plan.inner = fit_within(src, preset.width, preset.height);
    plan.output = box;
    plan.at = centre_offset(box, plan.inner);
  } else if (preset.mode == PresetMode::Width) {
    plan.shape = Shape::kWidth;
    plan.output = plan.inner = width_mode_size(src, preset.width);
  } else {
    // Fit and Crop presets with height 0 also end here, with their width as the limit. At 1000, a
    // 3000x2000 photo becomes 1000x667, while 800x600 stays as it is.
    plan.shape = Shape::kLong;
    const bool shrink = preset.width < std::max(src.width, src.height);
    plan.output = plan.inner = shrink ? fit_within(src, preset.width, preset.width) : src;
  }
  return plan;
}

// Takes the tightest ratio of source to drawn pixels over both sides of all presets. For a
// 6000x4000 photo, width 1000 and margin 1.5, the output is 1000x667: the width allows 4, the
// height 4000 / 1000.5, just under 4, so the answer is 3.
std::uint32_t max_reduction(Size full, std::span<const Preset> presets, const PhotoOptions& options,
                            float margin) {
  if (full.width == 0 || full.height == 0 || presets.empty()) return 1;
  double allowed = std::numeric_limits<double>::max();
  for (const Preset& preset : presets) {
    const GeometryPlan plan = plan_geometry(full, preset, options, 0.5f, 0.5f);
    // The part of the photo that is drawn, and the size it is drawn at.
    const Size from = plan.shape == Shape::kCrop ? Size{plan.window.width, plan.window.height} : full;
    const Size to = plan.inner;
    if (to.width == 0 || to.height == 0) return 1;
    allowed = std::min({allowed, static_cast<double>(from.width) / (to.width * static_cast<double>(margin)),
                        static_cast<double>(from.height) / (to.height * static_cast<double>(margin))});
  }
  // The cast drops the fraction, since rounding up would break the margin. Enlarging presets give
  // less than 1 and need full resolution.
  return allowed < 1.0 ? 1u : static_cast<std::uint32_t>(std::min(allowed, 1024.0));
}

std::uint32_t logo_target_width(float scale, Size picture) {
  const float share = std::clamp(scale, kLogoScaleMin, kLogoScaleMax);
  // The minimum wins on small pictures: a share of 0.03 of 100 pixels is 3, raised to 8.
  return std::max(sat_cast<std::uint32_t>(std::round(share * static_cast<float>(picture.width))), kLogoMinWidth);
}

// The margin follows the shorter side: 24 on a 1000x800 picture, which puts a 200x100 logo at 776,
// 676 in the bottom right corner. Any unknown position means that corner.
Offset logo_position(std::string_view position, Size picture, Size logo) {
  const std::int64_t w = picture.width;
  const std::int64_t h = picture.height;
  const std::int64_t lw = logo.width;
  const std::int64_t lh = logo.height;
  const auto m = sat_cast<std::int64_t>(static_cast<float>(std::min(w, h)) * kLogoMarginShare);
  if (position == "center") return {(w - lw) / 2, (h - lh) / 2};
  if (position == "tl") return {m, m};
  if (position == "tr") return {w - m - lw, m};
  if (position == "bl") return {m, h - m - lh};
  return {w - m - lw, h - m - lh};
}

}  // namespace velmora::photo
