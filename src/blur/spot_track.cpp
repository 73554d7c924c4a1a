#include "blur/spot_track.hpp"

#include <cmath>
#include <limits>

namespace velmora::blur {

namespace {

constexpr float kMostMoved = 2.0f;  // in sizes of the spot, between two searches
constexpr float kMostGrown = 2.0f;

float lerp(float a, float b, float t) { return a + (b - a) * t; }

bool similar_size(float a, float b) { return a > 0.0f && b > 0.0f && a <= b * kMostGrown && b <= a * kMostGrown; }

// The unclaimed spot of `after` that `spot` became, or -1.
int matching_spot(const Spot& spot, std::span<const Spot> after, const std::vector<char>& claimed) {
  const float w = spot.x2 - spot.x1;
  const float h = spot.y2 - spot.y1;
  int best = -1;
  float best_distance = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < after.size(); ++i) {
    const Spot& other = after[i];
    if (claimed[i] != 0 || other.kind != spot.kind) continue;
    const float ow = other.x2 - other.x1;
    const float oh = other.y2 - other.y1;
    if (!similar_size(w, ow) || !similar_size(h, oh)) continue;
    // Moves in units of the spot's own size, so fractions of a wide or a tall picture compare alike.
    const float dx = std::abs((other.x1 + other.x2) - (spot.x1 + spot.x2)) / (w + ow);
    const float dy = std::abs((other.y1 + other.y2) - (spot.y1 + spot.y2)) / (h + oh);
    if (dx > kMostMoved || dy > kMostMoved) continue;
    const float distance = dx * dx + dy * dy;
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace

std::vector<Spot> spots_between(std::span<const Spot> before, std::span<const Spot> after, float t) {
  std::vector<Spot> spots;
  spots.reserve(before.size() + after.size());
  // Greedy in the order of `before`: each spot takes the nearest unclaimed one of `after`.
  std::vector<char> claimed(after.size(), 0);
  for (const Spot& spot : before) {
    const int match = matching_spot(spot, after, claimed);
    if (match < 0) {
      spots.push_back(spot);
      continue;
    }
    claimed[static_cast<std::size_t>(match)] = 1;
    const Spot& to = after[static_cast<std::size_t>(match)];
    spots.push_back({spot.kind, lerp(spot.x1, to.x1, t), lerp(spot.y1, to.y1, t), lerp(spot.x2, to.x2, t),
                     lerp(spot.y2, to.y2, t), spot.on || to.on});
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (claimed[i] == 0) spots.push_back(after[i]);
  }
  return spots;
}

std::vector<Spot> spots_at_search(std::span<const Spot> before, std::span<const Spot> found) {
  std::vector<Spot> spots(found.begin(), found.end());
  std::vector<char> claimed(found.size(), 0);
  for (const Spot& spot : before) {
    const int match = matching_spot(spot, found, claimed);
    if (match < 0) {
      spots.push_back(spot);
    } else {
      claimed[static_cast<std::size_t>(match)] = 1;
    }
  }
  return spots;
}

}  // namespace velmora::blur
