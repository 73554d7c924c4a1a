#include "blur/spot_track.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace velmora::blur {

namespace {

constexpr float kMostMoved = 2.0f;  // in sizes of the spot, between two searches
// A car or a runner near the camera crosses the frame in a third of a second: between two searches
// of every third frame of a 30 fps video it moves up to about a third of the frame.
constexpr float kMostMovedInFrame = 0.35f;
constexpr float kMostGrown = 2.0f;
// Spots found on both sides that tell how the picture moved: fewer may each go their own way.
constexpr std::size_t kLeastForDrift = 3;
constexpr float kLeastInFrame = 0.25f;
constexpr float kNear = 1.0f;  // in sizes of the spot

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
// least are taken first, so a fast spot does not take the place of a slow one beside it. A spot
// marked `placed` is where its motion or the pan put it: it is taken only by the spot of `after`
// nearest to it, or one within kNear of its size; in a crowd a face the next search missed would
// otherwise take the place of another a few sizes away, which that face's neighbour took.
std::vector<int> matches(std::span<const Spot> before, std::span<const Spot> after,
                         std::span<const char> placed = {}) {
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
  std::vector<int> nearest(before.size(), -1);
  for (const Pair& p : pairs) {
    if (nearest[p.from] < 0) nearest[p.from] = static_cast<int>(p.to);
  }
  for (const Pair& p : pairs) {
    if (to[p.from] >= 0 || taken[p.to] != 0) continue;
    const bool guided = p.from < placed.size() && placed[p.from] != 0;
    if (guided && p.distance > kNear * kNear && nearest[p.from] != static_cast<int>(p.to)) continue;
    to[p.from] = static_cast<int>(p.to);
    taken[p.to] = 1;
  }
  return to;
}

struct Motion {
  float dx = 0.0f, dy = 0.0f;  // from one search to the next, in fractions of the frame
  bool known = false;
};

Spot shifted(const Spot& s, float dx, float dy) { return {s.kind, s.x1 + dx, s.y1 + dy, s.x2 + dx, s.y2 + dy, s.on}; }

Spot joined(const Spot& a, const Spot& b) {
  return {a.kind, std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2), a.on || b.on};
}

// How the spots found in both moved from `from` to `to` (the median of each way): the camera's pan,
// which a spot missed by one of the two searches shares.
Motion drift(std::span<const Spot> from, std::span<const Spot> to, const std::vector<int>& match) {
  std::vector<float> dx, dy;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (match[i] < 0) continue;
    const Spot& a = from[i];
    const Spot& b = to[static_cast<std::size_t>(match[i])];
    dx.push_back(((b.x1 + b.x2) - (a.x1 + a.x2)) / 2);
    dy.push_back(((b.y1 + b.y2) - (a.y1 + a.y2)) / 2);
  }
  if (dx.size() < kLeastForDrift) return {};
  const auto median = [](std::vector<float> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const Motion pan{median(dx), median(dy), true};
  // A pan moves most of them alike; spots that each go their own way (people crossing a still
  // picture) tell none.
  std::size_t alike = 0;
  for (std::size_t i = 0, k = 0; i < from.size(); ++i) {
    if (match[i] < 0) continue;
    const Spot& a = from[i];
    alike += std::abs(dx[k] - pan.dx) <= kNear * (a.x2 - a.x1) && std::abs(dy[k] - pan.dy) <= kNear * (a.y2 - a.y1) ? 1 : 0;
    ++k;
  }
  if (alike < kLeastForDrift || 2 * alike < dx.size()) return {};
  return pan;
}

// For each spot of `before`, looked for at `expected`, the index of the spot of `after` it became,
// and the pan between the two. When the pan is clear, the spots are matched again from where it
// puts those with no motion of their own (`own` false), each taken only by its nearest there.
std::pair<std::vector<int>, Motion> followed(std::span<const Spot> before, std::vector<Spot> expected,
                                             std::span<const char> own, std::span<const Spot> after) {
  std::vector<int> to = matches(expected, after);
  Motion pan = drift(before, after, to);
  if (!pan.known) return {std::move(to), pan};
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i >= own.size() || own[i] == 0) expected[i] = shifted(before[i], pan.dx, pan.dy);
  }
  const std::vector<char> placed(before.size(), 1);
  to = matches(expected, after, placed);
  pan = drift(before, after, to);
  return {std::move(to), pan};
}

// How each spot of `now` moved since `earlier`, where it is found there.
std::vector<Motion> motions(std::span<const Spot> earlier, std::span<const Spot> now) {
  std::vector<Motion> out(now.size());
  const std::vector<int> from = followed(now, std::vector<Spot>(now.begin(), now.end()), {}, earlier).first;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (from[i] < 0) continue;
    const Spot& e = earlier[static_cast<std::size_t>(from[i])];
    out[i] = {((now[i].x1 + now[i].x2) - (e.x1 + e.x2)) / 2, ((now[i].y1 + now[i].y2) - (e.y1 + e.y2)) / 2, true};
  }
  return out;
}

// Adds the spot cut to the frame, unless less than a quarter of it each way is still in the frame
// (what is left of a face leaving it is then a sliver of hair or ear).
void add_in_frame(std::vector<Spot>& spots, const Spot& s) {
  const Spot cut{s.kind, std::max(s.x1, 0.0f), std::max(s.y1, 0.0f), std::min(s.x2, 1.0f), std::min(s.y2, 1.0f), s.on};
  if (cut.x2 - cut.x1 >= (s.x2 - s.x1) * kLeastInFrame && cut.y2 - cut.y1 >= (s.y2 - s.y1) * kLeastInFrame) {
    spots.push_back(cut);
  }
}

}  // namespace

std::vector<Spot> spots_between(std::span<const Spot> before, std::span<const Spot> after, float t,
                                std::span<const Spot> earlier) {
  std::vector<Spot> spots;
  spots.reserve(before.size() + after.size());
  const std::vector<Motion> motion = motions(earlier, before);
  // Each spot is looked for where its motion takes it.
  std::vector<Spot> expected;
  expected.reserve(before.size());
  for (std::size_t i = 0; i < before.size(); ++i) expected.push_back(shifted(before[i], motion[i].dx, motion[i].dy));
  std::vector<char> own(before.size(), 0);
  for (std::size_t i = 0; i < before.size(); ++i) own[i] = motion[i].known ? 1 : 0;
  const auto [to, pan] = followed(before, std::move(expected), own, after);
  std::vector<char> claimed(after.size(), 0);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Spot& spot = before[i];
    // A spot the next search missed goes on as the others do.
    Spot here = shifted(spot, pan.dx * t, pan.dy * t);
    if (to[i] >= 0) {
      claimed[static_cast<std::size_t>(to[i])] = 1;
      const Spot& next = after[static_cast<std::size_t>(to[i])];
      here = {spot.kind, lerp(spot.x1, next.x1, t), lerp(spot.y1, next.y1, t), lerp(spot.x2, next.x2, t),
              lerp(spot.y2, next.y2, t), spot.on || next.on};
    }
    if (motion[i].known) here = joined(here, shifted(spot, motion[i].dx * t, motion[i].dy * t));
    add_in_frame(spots, here);
  }
  // A spot first found by the next search came as the others did.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (claimed[i] == 0) add_in_frame(spots, shifted(after[i], -pan.dx * (1 - t), -pan.dy * (1 - t)));
  }
  return spots;
}

std::vector<Spot> spots_at_search(std::span<const Spot> before, std::span<const Spot> found,
                                  std::span<const Spot> after, std::span<const Spot> earlier) {
  std::vector<Spot> spots(found.begin(), found.end());
  // A spot this search missed is where its own motion, or else the others', took it.
  const std::vector<Motion> motion = motions(earlier, before);
  const std::vector<int> from_before = matches(before, found);
  const Motion came = drift(before, found, from_before);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (from_before[i] >= 0) continue;
    const Motion& m = motion[i].known ? motion[i] : came;
    add_in_frame(spots, shifted(before[i], m.dx, m.dy));
  }
  const std::vector<int> from_after = matches(after, found);
  const Motion goes = drift(after, found, from_after);
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (from_after[i] < 0) add_in_frame(spots, shifted(after[i], goes.dx, goes.dy));
  }
  return spots;
}

}  // namespace velmora::blur
