// Weighted centre of detector boxes, for subject-aware cropping. Large confident boxes pull hardest
// (weight sqrt(area) x confidence); furnishings that fill a scene are never the subject, and a box
// that covers nearly the whole picture says nothing about where to crop.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "cutout/focus_math.hpp"
#include "records/records.hpp"

namespace velmora::cutout::detail {
namespace {

constexpr float kLeastConfidence = 0.35f;
constexpr float kLargestArea = 0.85f;
constexpr std::array<std::string_view, 6> kNeverSubject = {"dining table", "bed", "couch",
                                                           "bench",        "tv",  "chair"};

bool never_subject(std::string_view label) {
  return std::find(kNeverSubject.begin(), kNeverSubject.end(), label) != kNeverSubject.end();
}

}  // namespace

std::optional<Focus> focus_from_boxes(std::span<const records::DetectionBox> boxes) {
  float sx = 0.0f, sy = 0.0f, sw = 0.0f;
  for (const records::DetectionBox& b : boxes) {
    if (b.confidence < kLeastConfidence || never_subject(b.label)) continue;
    const float area = std::max(b.x2 - b.x1, 0.0f) * std::max(b.y2 - b.y1, 0.0f);
    if (!(area > 0.0f && area <= kLargestArea)) continue;
    const float w = std::sqrt(area) * b.confidence;
    sx += (b.x1 + b.x2) / 2.0f * w;
    sy += (b.y1 + b.y2) / 2.0f * w;
    sw += w;
  }
  if (!(sw > 0.0f)) return std::nullopt;
  return Focus{sx / sw, sy / sw};
}

}  // namespace velmora::cutout::detail
