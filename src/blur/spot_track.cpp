#include "blur/spot_track.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora::blur {

namespace {

constexpr float kMostMoved = 2.0f;  // in sizes of the spot, between two searches
// A car or a runner near the camera crosses the frame in a third of a second: between two searches
// of every third frame of a 30 fps video it moves up to about a third of the frame.
constexpr float kMostMovedInFrame = 0.35f;
constexpr float kMostGrown = 2.0f;

float lerp(float a, float b, float t) { return a + (b - a) * t; }

bool similar_size(float a, float b) { return a > 0.0f && b > 0.0f && a <= b * kMostGrown && b <= a * kMostGrown; }

// How far `spot` moved to become `other`, in units of their size, or nothing when it cannot have:
// another kind, a size changed more than twice, or moved further than both limits allow.
std::optional<float> moved(const Spot& spot, const Spot& other) {
  const float w = spot.x2 - spot.x1;
  const float h = spot.y2 - spot.y1;
  const float ow = other.x2 - other.x1;
  const float oh = other.y2 - other.y1;
  if (other.kind != spot.kind || !similar_size(w, ow) || !similar_size(h, oh)) return std::nullopt;
  // Moves in units of the spot's own size, so fractions of a wide or a tall picture compare alike.
  const float dx = std::abs((other.x1 + other.x2) - (spot.x1 + spot.x2)) / (w + ow);
  const float dy = std::abs((other.y1 + other.y2) - (spot.y1 + spot.y2)) / (h + oh);
  if (dx > std::max(kMostMoved, 2.0f * kMostMovedInFrame / (w + ow))) return std::nullopt;
  if (dy > std::max(kMostMoved, 2.0f * kMostMovedInFrame / (h + oh))) return std::nullopt;
  return dx * dx + dy * dy;
}

// For each spot of `before`, the index of the spot of `after` it became, or -1: the pairs that moved
// least are taken first, so a fast spot does not take the place of a slow one beside it.
std::vector<int> matches(std::span<const Spot> before, std::span<const Spot> after) {
  struct Pair {
    float distance;
    std::size_t from, to;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < before.size(); ++i) {
    for (std::size_t j = 0; j < after.size(); ++j) {
      if (const auto d = moved(before[i], after[j])) pairs.push_back({*d, i, j});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
  std::vector<int> to(before.size(), -1);
  std::vector<char> taken(after.size(), 0);
  for (const Pair& p : pairs) {
    if (to[p.from] >= 0 || taken[p.to] != 0) continue;
    to[p.from] = static_cast<int>(p.to);
    taken[p.to] = 1;
  }
  return to;
}

}  // namespace

std::vector<Spot> spots_between(std::span<const Spot> before, std::span<const Spot> after, float t) {
  std::vector<Spot> spots;
  spots.reserve(before.size() + after.size());
  const std::vector<int> to = matches(before, after);
  std::vector<char> claimed(after.size(), 0);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Spot& spot = before[i];
    if (to[i] < 0) {
      spots.push_back(spot);
      continue;
    }
    claimed[static_cast<std::size_t>(to[i])] = 1;
    const Spot& next = after[static_cast<std::size_t>(to[i])];
    spots.push_back({spot.kind, lerp(spot.x1, next.x1, t), lerp(spot.y1, next.y1, t), lerp(spot.x2, next.x2, t),
                     lerp(spot.y2, next.y2, t), spot.on || next.on});
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (claimed[i] == 0) spots.push_back(after[i]);
  }
  return spots;
}

std::vector<Spot> spots_at_search(std::span<const Spot> before, std::span<const Spot> found,
                                  std::span<const Spot> after) {
  std::vector<Spot> spots(found.begin(), found.end());
  for (const std::span<const Spot> side : {before, after}) {
    const std::vector<int> to = matches(side, found);
    for (std::size_t i = 0; i < side.size(); ++i) {
      if (to[i] < 0) spots.push_back(side[i]);
    }
  }
  return spots;
}

}  // namespace velmora::blur
