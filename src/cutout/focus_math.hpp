#pragma once
// Arithmetic of the focus point: the weighted centre of detector boxes and the gradient-saliency
// estimate. Pure functions; the callers bring the boxes and the small grey picture.
#include <cstdint>
#include <optional>
#include <span>

#include "cutout/focus_point.hpp"

namespace velmora::records {
struct DetectionBox;
}

namespace velmora::cutout::detail {

// Weighted centre of the boxes that can be a subject: confident (>= 0.35), not a furnishing label,
// and of an area in (0, 0.85] of the picture; each weighs sqrt(area) x confidence. Nothing when no
// box counts.
std::optional<Focus> focus_from_boxes(std::span<const records::DetectionBox> boxes);

// Centre of the strongest edges of a grey picture (width x height, rows packed): the gradient
// strengths of the interior pixels above their 70th percentile, weighted by strength, as fractions
// of the picture. (0.5, 0.5) for pictures under 3 pixels on a side and for flat ones.
Focus saliency_focus(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height);

}  // namespace velmora::cutout::detail
