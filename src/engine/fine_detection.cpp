// The fine pass: four overlapping corner tiles searched again, to find objects too small for the
// whole-picture pass. Tile boxes are added only where the whole picture found nothing of their class.
#include <algorithm>
#include <cmath>

#include "engine/detection.hpp"
#include "util/numeric.hpp"

namespace velmora::engine {
namespace {

constexpr float kTileFraction = 0.6f;
constexpr std::uint32_t kMinTileSide = 64;
constexpr float kEdgeMargin = 0.01f;
constexpr float kContainedFraction = 0.6f;
constexpr float kMinArea = 1e-9f;

// A box that touches a tile edge lying inside the picture was probably cut by the tile.
bool cut_by_inner_edge(const DetectionBox& b, const Tile& t, std::uint32_t width,
                       std::uint32_t height) {
  const bool left_inside = t.x > 0;
  const bool top_inside = t.y > 0;
  const bool right_inside = std::uint64_t{t.x} + t.w < width;
  const bool bottom_inside = std::uint64_t{t.y} + t.h < height;
  return (left_inside && b.x1 <= kEdgeMargin) || (top_inside && b.y1 <= kEdgeMargin) ||
         (right_inside && b.x2 >= 1.0f - kEdgeMargin) ||
         (bottom_inside && b.y2 >= 1.0f - kEdgeMargin);
}

float area(const DetectionBox& b) {
  return std::max(0.0f, b.x2 - b.x1) * std::max(0.0f, b.y2 - b.y1);
}

float intersection(const DetectionBox& a, const DetectionBox& b) {
  const float iw = std::max(0.0f, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
  const float ih = std::max(0.0f, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
  return iw * ih;
}

// Same object when they overlap enough, or when either lies mostly inside the other.
bool duplicates(const DetectionBox& tile_box, const DetectionBox& merged, float iou_threshold) {
  if (box_iou(tile_box, merged) >= iou_threshold) return true;
  const float inter = intersection(tile_box, merged);
  return inter / std::max(area(tile_box), kMinArea) >= kContainedFraction ||
         inter / std::max(area(merged), kMinArea) >= kContainedFraction;
}

}  // namespace

std::vector<Tile> fine_tiles(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t tw = sat_cast<std::uint32_t>(std::ceil(kTileFraction * static_cast<float>(width)));
  const std::uint32_t th = sat_cast<std::uint32_t>(std::ceil(kTileFraction * static_cast<float>(height)));
  if (tw < kMinTileSide || th < kMinTileSide) return {};
  const std::uint32_t right = width - tw;
  const std::uint32_t bottom = height - th;
  return {{0, 0, tw, th}, {right, 0, tw, th}, {0, bottom, tw, th}, {right, bottom, tw, th}};
}

std::vector<DetectionBox> merge_tile_detections(std::vector<DetectionBox> whole,
                                                std::span<const TileBoxes> tiles,
                                                std::uint32_t width, std::uint32_t height,
                                                float iou_threshold) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  std::vector<DetectionBox> found;
  for (const TileBoxes& t : tiles) {
    const float tw = static_cast<float>(t.tile.w);
    const float th = static_cast<float>(t.tile.h);
    const float tx = static_cast<float>(t.tile.x);
    const float ty = static_cast<float>(t.tile.y);
    for (const DetectionBox& b : t.boxes) {
      if (cut_by_inner_edge(b, t.tile, width, height)) continue;
      DetectionBox mapped = b;
      mapped.x1 = (b.x1 * tw + tx) / w;
      mapped.x2 = (b.x2 * tw + tx) / w;
      mapped.y1 = (b.y1 * th + ty) / h;
      mapped.y2 = (b.y2 * th + ty) / h;
      found.push_back(std::move(mapped));
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const DetectionBox& a, const DetectionBox& b) {
    if (std::isnan(b.confidence)) return !std::isnan(a.confidence);
    return a.confidence > b.confidence;
  });

  // Later tile boxes are also checked against tile boxes appended before them.
  for (DetectionBox& b : found) {
    const bool known = std::any_of(whole.begin(), whole.end(), [&](const DetectionBox& m) {
      return m.class_id == b.class_id && duplicates(b, m, iou_threshold);
    });
    if (!known) whole.push_back(std::move(b));
  }
  return whole;
}

}  // namespace velmora::engine
