// db_text_boxes: text boxes from a probability map.
//
// Memory stays bounded by one visited byte per map pixel and a queue that holds one region at a
// time (it is emptied before the next region starts). Every value is a 32-bit float, as the
// thresholds are, so equal comparisons behave the same for every caller.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "engine/text_detection.hpp"

namespace velmora::engine {
namespace {

constexpr std::size_t kMinRegionPixels = 4;
constexpr std::uint32_t kMinRegionSide = 3;
constexpr float kMinGrownSide = 5.0f;
// Two boxes share a row when their tops differ by less than this share of the lower box's height:
// a row's tops scatter by a map pixel or two, which is many picture pixels on a large picture.
constexpr float kSameRowShare = 0.5f;

struct Region {
  std::size_t count = 0;
  std::uint32_t min_x = 0;
  std::uint32_t max_x = 0;
  std::uint32_t min_y = 0;
  std::uint32_t max_y = 0;
};

float rectangle_mean(std::span<const float> map, std::uint32_t map_w, const Region& r) {
  float sum = 0.0f;
  for (std::uint32_t y = r.min_y; y <= r.max_y; ++y) {
    const float* row = map.data() + std::size_t{y} * map_w;
    for (std::uint32_t x = r.min_x; x <= r.max_x; ++x) sum += row[x];
  }
  const float bw = static_cast<float>(r.max_x - r.min_x + 1);
  const float bh = static_cast<float>(r.max_y - r.min_y + 1);
  return sum / (bw * bh);
}

// The region's box in picture pixels, or nothing when the region is too small or too faint.
std::optional<TextBox> region_box(std::span<const float> map, std::uint32_t map_w,
                                  std::uint32_t map_h, float pic_w, float pic_h,
                                  const DbParams& params, const Region& r) {
  const std::uint32_t bw_px = r.max_x - r.min_x + 1;
  const std::uint32_t bh_px = r.max_y - r.min_y + 1;
  if (r.count < kMinRegionPixels || std::min(bw_px, bh_px) < kMinRegionSide) return std::nullopt;
  const float mean = rectangle_mean(map, map_w, r);
  if (!(mean >= params.box_threshold)) return std::nullopt;

  const float bw = static_cast<float>(bw_px);
  const float bh = static_cast<float>(bh_px);
  const float d = bw * bh * params.unclip_ratio / (2.0f * (bw + bh));
  const float left = static_cast<float>(r.min_x) - d;
  const float top = static_cast<float>(r.min_y) - d;
  const float right = static_cast<float>(r.max_x) + 1.0f + d;
  const float bottom = static_cast<float>(r.max_y) + 1.0f + d;
  if (!(right - left >= kMinGrownSide && bottom - top >= kMinGrownSide)) return std::nullopt;

  const float sx = pic_w / static_cast<float>(map_w);
  const float sy = pic_h / static_cast<float>(map_h);
  auto clamp_to = [](float v, float hi) { return std::clamp(v, 0.0f, std::max(hi, 0.0f)); };
  return TextBox{clamp_to(sx * left, pic_w), clamp_to(sy * top, pic_h), clamp_to(sx * right, pic_w),
                 clamp_to(sy * bottom, pic_h), mean};
}

// Top to bottom, then left to right; boxes whose tops lie within half a box height go left to right.
void order_boxes(std::vector<TextBox>& boxes) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) {
    if (a.y1 < b.y1) return true;
    if (b.y1 < a.y1) return false;
    return a.x1 < b.x1;
  });
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j-- > 0;) {
      TextBox& a = boxes[j];
      TextBox& b = boxes[j + 1];
      const float height = std::min(a.y2 - a.y1, b.y2 - b.y1);
      if (!(std::fabs(b.y1 - a.y1) < kSameRowShare * height && a.x1 > b.x1)) break;
      std::swap(a, b);
    }
  }
}

}  // namespace

std::vector<TextBox> db_text_boxes(std::span<const float> map, std::uint32_t map_w,
                                   std::uint32_t map_h, float pic_w, float pic_h,
                                   const DbParams& params) {
  std::vector<TextBox> boxes;
  const std::size_t size = std::size_t{map_w} * map_h;
  if (size == 0 || map.size() < size) return boxes;

  const float thr = params.det_threshold;
  std::vector<std::uint8_t> visited(size, 0);
  std::vector<std::size_t> queue;
  for (std::size_t start = 0; start < size; ++start) {
    if (visited[start] != 0 || !(map[start] > thr)) continue;
    visited[start] = 1;
    queue.clear();
    queue.push_back(start);
    const auto sx0 = static_cast<std::uint32_t>(start % map_w);
    const auto sy0 = static_cast<std::uint32_t>(start / map_w);
    Region r{0, sx0, sx0, sy0, sy0};
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::size_t at = queue[head];
      const auto x = static_cast<std::uint32_t>(at % map_w);
      const auto y = static_cast<std::uint32_t>(at / map_w);
      ++r.count;
      r.min_x = std::min(r.min_x, x);
      r.max_x = std::max(r.max_x, x);
      r.min_y = std::min(r.min_y, y);
      r.max_y = std::max(r.max_y, y);
      const std::uint32_t y_lo = y == 0 ? 0 : y - 1;
      const std::uint32_t y_hi = std::min(y + 1, map_h - 1);
      const std::uint32_t x_lo = x == 0 ? 0 : x - 1;
      const std::uint32_t x_hi = std::min(x + 1, map_w - 1);
      for (std::uint32_t ny = y_lo; ny <= y_hi; ++ny) {
        for (std::uint32_t nx = x_lo; nx <= x_hi; ++nx) {
          const std::size_t n = std::size_t{ny} * map_w + nx;
          if (visited[n] != 0 || !(map[n] > thr)) continue;
          visited[n] = 1;
          queue.push_back(n);
        }
      }
    }
    if (auto box = region_box(map, map_w, map_h, pic_w, pic_h, params, r)) boxes.push_back(*box);
  }
  order_boxes(boxes);
  return boxes;
}

}  // namespace velmora::engine
