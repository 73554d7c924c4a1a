// db_text_boxes: text boxes from a probability map.
//
// Memory stays bounded by one visited byte per map pixel and a queue that holds one region at a
// time (it is emptied before the next region starts). Every value is a 32-bit float, as the
// thresholds are, so equal comparisons behave the same for every caller.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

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

// A line turns its rectangle only when that makes it this much smaller than the upright one: the
// ragged ends of an upright line would otherwise lean it by a degree and move its score.
constexpr float kTurnedArea = 0.9f;

// A rectangle in map pixels: centre, the unit axis nearer the horizontal (pointing right), the
// axis across it (pointing down), and the half lengths along both.
struct Rect {
  float cx = 0.0f, cy = 0.0f;
  float ux = 1.0f, uy = 0.0f;
  float half_u = 0.0f, half_v = 0.0f;
  bool upright = true;
};

struct GridPoint {
  std::int64_t x = 0, y = 0;
};

std::int64_t cross(const GridPoint& o, const GridPoint& a, const GridPoint& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull of the region's pixel squares, counter-clockwise, from the corners of each row's
// run from its leftmost to its rightmost pixel.
std::vector<GridPoint> region_hull(std::span<const std::size_t> pixels, std::uint32_t map_w, const Region& r) {
  const std::size_t rows = std::size_t{r.max_y} - r.min_y + 1;
  std::vector<std::uint32_t> left(rows, r.max_x);
  std::vector<std::uint32_t> right(rows, r.min_x);
  for (const std::size_t at : pixels) {
    const auto x = static_cast<std::uint32_t>(at % map_w);
    const std::size_t row = at / map_w - r.min_y;
    left[row] = std::min(left[row], x);
    right[row] = std::max(right[row], x);
  }
  std::vector<GridPoint> points;
  points.reserve(rows * 4);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::int64_t y = static_cast<std::int64_t>(r.min_y + row);
    points.push_back({left[row], y});
    points.push_back({left[row], y + 1});
    points.push_back({std::int64_t{right[row]} + 1, y});
    points.push_back({std::int64_t{right[row]} + 1, y + 1});
  }
  std::sort(points.begin(), points.end(),
            [](const GridPoint& a, const GridPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<GridPoint> hull(points.size() * 2);
  std::size_t k = 0;
  for (const GridPoint& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

// The smallest rectangle around the region (one of its sides lies on a hull edge), or the upright
// box when that is not clearly smaller.
Rect line_rect(std::span<const std::size_t> pixels, std::uint32_t map_w, const Region& r) {
  const float bw = static_cast<float>(r.max_x - r.min_x + 1);
  const float bh = static_cast<float>(r.max_y - r.min_y + 1);
  Rect upright{static_cast<float>(r.min_x) + bw / 2.0f, static_cast<float>(r.min_y) + bh / 2.0f, 1.0f, 0.0f,
               bw / 2.0f, bh / 2.0f, true};
  const std::vector<GridPoint> hull = region_hull(pixels, map_w, r);
  float best_area = bw * bh * kTurnedArea;
  Rect best = upright;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const GridPoint& a = hull[i];
    const GridPoint& b = hull[(i + 1) % hull.size()];
    float ux = static_cast<float>(b.x - a.x);
    float uy = static_cast<float>(b.y - a.y);
    const float length = std::hypot(ux, uy);
    if (!(length > 0.0f)) continue;
    ux /= length;
    uy /= length;
    // The axis nearer the horizontal, pointing right; the other then points down.
    if (std::fabs(uy) > std::fabs(ux)) {
      const float t = ux;
      ux = -uy;
      uy = t;
    }
    if (ux < 0.0f) {
      ux = -ux;
      uy = -uy;
    }
    float lo_u = std::numeric_limits<float>::max(), hi_u = std::numeric_limits<float>::lowest();
    float lo_v = lo_u, hi_v = hi_u;
    for (const GridPoint& p : hull) {
      const auto px = static_cast<float>(p.x);
      const auto py = static_cast<float>(p.y);
      const float u = px * ux + py * uy;
      const float v = -px * uy + py * ux;
      lo_u = std::min(lo_u, u);
      hi_u = std::max(hi_u, u);
      lo_v = std::min(lo_v, v);
      hi_v = std::max(hi_v, v);
    }
    const float area = (hi_u - lo_u) * (hi_v - lo_v);
    if (!(area < best_area)) continue;
    best_area = area;
    const float mu = (lo_u + hi_u) / 2.0f;
    const float mv = (lo_v + hi_v) / 2.0f;
    best = {mu * ux - mv * uy, mu * uy + mv * ux, ux, uy, (hi_u - lo_u) / 2.0f, (hi_v - lo_v) / 2.0f, false};
  }
  return best;
}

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

// The mean over the map pixels whose centres lie in a turned rectangle.
float turned_mean(std::span<const float> map, std::uint32_t map_w, std::uint32_t map_h, const Rect& rect) {
  constexpr float kEdge = 1e-4f;  // a centre on an edge is inside
  const float reach_x = rect.half_u * std::fabs(rect.ux) + rect.half_v * std::fabs(rect.uy);
  const float reach_y = rect.half_u * std::fabs(rect.uy) + rect.half_v * std::fabs(rect.ux);
  const auto first = [](float v) { return static_cast<std::uint32_t>(std::max(0.0f, std::floor(v))); };
  const std::uint32_t x0 = first(rect.cx - reach_x);
  const std::uint32_t y0 = first(rect.cy - reach_y);
  const std::uint32_t x1 = std::min(map_w, first(rect.cx + reach_x) + 1);
  const std::uint32_t y1 = std::min(map_h, first(rect.cy + reach_y) + 1);
  float sum = 0.0f;
  std::size_t count = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    const float* row = map.data() + std::size_t{y} * map_w;
    const float dy = static_cast<float>(y) + 0.5f - rect.cy;
    for (std::uint32_t x = x0; x < x1; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - rect.cx;
      if (std::fabs(dx * rect.ux + dy * rect.uy) > rect.half_u + kEdge) continue;
      if (std::fabs(-dx * rect.uy + dy * rect.ux) > rect.half_v + kEdge) continue;
      sum += row[x];
      ++count;
    }
  }
  return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

// The region's box in picture pixels, or nothing when the region is too small or too faint.
std::optional<TextBox> region_box(std::span<const float> map, std::uint32_t map_w,
                                  std::uint32_t map_h, float pic_w, float pic_h,
                                  const DbParams& params, const Region& r, std::span<const std::size_t> pixels) {
  const std::uint32_t bw_px = r.max_x - r.min_x + 1;
  const std::uint32_t bh_px = r.max_y - r.min_y + 1;
  if (r.count < kMinRegionPixels || std::min(bw_px, bh_px) < kMinRegionSide) return std::nullopt;
  const Rect rect = line_rect(pixels, map_w, r);
  const float mean = rect.upright ? rectangle_mean(map, map_w, r) : turned_mean(map, map_w, map_h, rect);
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
  TextBox box{clamp_to(sx * left, pic_w), clamp_to(sy * top, pic_h), clamp_to(sx * right, pic_w),
              clamp_to(sy * bottom, pic_h), mean, {}};
  if (rect.upright) {
    box.corners = {TextPoint{sx * left, sy * top}, TextPoint{sx * right, sy * top}, TextPoint{sx * right, sy * bottom},
                   TextPoint{sx * left, sy * bottom}};
    return box;
  }
  // Grown as the upright box is, by its own area over its perimeter.
  const float length = 2.0f * rect.half_u;
  const float thickness = 2.0f * rect.half_v;
  const float grow = length * thickness * params.unclip_ratio / (2.0f * (length + thickness));
  const float hu = rect.half_u + grow;
  const float hv = rect.half_v + grow;
  const float vx = -rect.uy;
  const float vy = rect.ux;
  const auto corner = [&](float su, float sv) {
    return TextPoint{sx * (rect.cx + su * hu * rect.ux + sv * hv * vx), sy * (rect.cy + su * hu * rect.uy + sv * hv * vy)};
  };
  box.corners = {corner(-1.0f, -1.0f), corner(1.0f, -1.0f), corner(1.0f, 1.0f), corner(-1.0f, 1.0f)};
  return box;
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
    if (auto box = region_box(map, map_w, map_h, pic_w, pic_h, params, r, queue)) boxes.push_back(*box);
  }
  order_boxes(boxes);
  return boxes;
}

std::vector<TextBox> half_turn_boxes(std::vector<TextBox> boxes, float pic_w, float pic_h) {
  for (TextBox& b : boxes) {
    b = TextBox{pic_w - b.x2, pic_h - b.y2, pic_w - b.x1, pic_h - b.y1, b.score, b.corners};
    // What was the bottom-right corner of the line is its top-left once the line is turned.
    std::rotate(b.corners.begin(), b.corners.begin() + 2, b.corners.end());
    for (TextPoint& p : b.corners) p = TextPoint{pic_w - p.x, pic_h - p.y};
  }
  order_boxes(boxes);
  return boxes;
}

}  // namespace velmora::engine
