/*
 * Follows people from frame to frame and counts those who cross a camera's line. count_frame locks
 * the camera's LiveCount, makes sure the right day is held, lets match_people update the tracks
 * and find crossings, then adds these to the day and saves it. attach_live_count and clear_tracks
 * change the same state from outside, under the same lock.
 */
#include "counter/counting.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "util/log.hpp"

namespace velmora::counter {

namespace {

constexpr float kDeadBand = 0.02f;      // |distance from the line| within which the side is unclear
// A track survives 12 missed frames in a row and is dropped on the 13th.
constexpr std::uint32_t kMaxMissed = 12;

struct Point {
  float x;
  float y;
  float size;
};

// The signed distance of p from the line, in frame fractions.
float side_distance(const Line& l, float x, float y) {
  const float dx = l.x2 - l.x1;
  const float dy = l.y2 - l.y1;
  // The cross product divided by the line's length; the floor avoids dividing by zero when both
  // ends coincide. For a line from (0, 0.5) to (1, 0.5), a point at y = 0.6 gives +0.1, so below
  // the line is the positive side.
  return ((y - l.y1) * dx - (x - l.x1) * dy) / std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
}

std::int8_t side_of(float s) {
  if (s > kDeadBand) return 1;
  if (s < -kDeadBand) return -1;
  return 0;
}

// Within the segment's reach: the projection on it lies in -0.1..1.1 of its length.
bool within_reach(const Line& l, float x, float y) {
  const float dx = l.x2 - l.x1;
  const float dy = l.y2 - l.y1;
  // For a horizontal line from x = 0.2 to 0.6, a point at x = 0.62 gives 1.05 and is within reach;
  // x = 0.65 gives 1.125 and is not.
  const float t = ((x - l.x1) * dx + (y - l.y1) * dy) / std::max(dx * dx + dy * dy, 0.000000001f);
  return t >= -0.1f && t <= 1.1f;
}

}  // namespace

std::shared_ptr<LiveCount> attach_live_count(CountRegistry& registry, const std::string& camera_id,
                                             std::optional<Line> line) {
  std::lock_guard registry_lock(registry.lock);
  // An existing LiveCount is reused, so a thread already holding it sees the new line. A new id
  // starts as a null pointer, hence the test below.
  auto& live = registry.cameras[camera_id];
  if (!live) live = std::make_shared<LiveCount>();
  std::lock_guard live_lock(live->lock);
  live->line = line;
  return live;
}

void clear_tracks(LiveCount& live) {
  std::lock_guard lock(live.lock);
  live.tracks.clear();
}

bool is_person(const records::DetectionBox& box) {
  // Written as a negated >= so that a NaN confidence is refused too.
  if (!(box.confidence >= 0.35f)) return false;
  return box.label == "person" || box.label == "사람" || (box.label.empty() && box.class_id == 0);
}

LocalTime local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return {date, static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec)};
}

// Pairs people with tracks greedily, nearest pair first, each used at most once. Unmatched tracks
// age and unmatched people start new tracks.
Crossings match_people(LiveCount& live, const std::vector<records::DetectionBox>& detections) {
  std::vector<Point> points;
  for (const auto& box : detections) {
    if (is_person(box)) points.push_back({(box.x1 + box.x2) * 0.5f, box.y2, std::max(box.y2 - box.y1, 0.01f)});
  }

  struct Candidate {
    float d;
    std::size_t track;
    std::size_t point;
  };
  std::vector<Candidate> candidates;
  for (std::size_t t = 0; t < live.tracks.size(); ++t) {
    const auto& track = live.tracks[t];
    for (std::size_t p = 0; p < points.size(); ++p) {
      const float d = std::hypot(points[p].x - track.x, points[p].y - track.y);
      // The allowed jump grows with the person's size in the picture: with a larger height of 0.3,
      // a foot point may move less than 0.24.
      if (d < 0.8f * std::max(track.size, points[p].size)) candidates.push_back({d, t, p});
    }
  }
  // Equal distances keep track order, then detection order, so the same input gives the same
  // pairing.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.d < b.d; });

  Crossings crossings;
  std::vector<bool> track_taken(live.tracks.size(), false);
  std::vector<bool> point_taken(points.size(), false);
  for (const auto& c : candidates) {
    if (track_taken[c.track] || point_taken[c.point]) continue;
    track_taken[c.track] = point_taken[c.point] = true;
    auto& track = live.tracks[c.track];
    const auto& point = points[c.point];
    track.x = point.x;
    track.y = point.y;
    track.size = point.size;
    track.missed = 0;
    if (!live.line) continue;
    const std::int8_t side = side_of(side_distance(*live.line, point.x, point.y));
    if (side == 0) continue;  // in the dead band: neither a count nor a new side
    // Distances of 0.05, 0.01 and -0.03 in three frames count once, on the third: the middle one
    // lies in the dead band and leaves the side at +1. A track whose side is still 0 cannot count.
    if (track.side != 0 && track.side != side && within_reach(*live.line, point.x, point.y)) {
      // Unflipped, going from +1 to -1 is "in" and the reverse is "out"; flip swaps them.
      if ((track.side == 1) != live.line->flip) {
        ++crossings.in;
      } else {
        ++crossings.out;
      }
    }
    // Updated even beyond the line's reach, so someone who walks round its end is not counted
    // later for that change of side.
    track.side = side;
  }

  // track_taken is indexed by the old positions, so ageing must come before tracks are erased or
  // added.
  for (std::size_t t = 0; t < live.tracks.size(); ++t) {
    if (!track_taken[t]) ++live.tracks[t].missed;
  }
  std::erase_if(live.tracks, [](const CounterTrack& t) { return t.missed > kMaxMissed; });

  for (std::size_t p = 0; p < points.size(); ++p) {
    if (point_taken[p]) continue;
    const auto& point = points[p];
    const std::int8_t side = live.line ? side_of(side_distance(*live.line, point.x, point.y)) : 0;
    live.tracks.push_back({point.x, point.y, point.size, 0, side});
  }
  return crossings;
}

json::Json count_frame(const CountingContext& context, const std::vector<records::DetectionBox>* detections,
                       const LocalTime& now, bool replay) {
  static const std::vector<records::DetectionBox> kNoDetections;
  LiveCount& live = *context.live;
  std::lock_guard lock(live.lock);
  // Loads the day on the first frame and again when the date changes, so counts go on from what
  // the file holds.
  if (!live.day || live.day->date != now.date) {
    live.day = load_day_counts(context.counts_folder, context.camera_id, now.date);
  }
  Day& day = *live.day;

  // Runs without detections too, so that tracks still age on such frames.
  const Crossings crossings = match_people(live, detections ? *detections : kNoDetections);
  if (!replay && crossings.in + crossings.out > 0) {
    // 14:30 is 52200 seconds and falls in bin 14. The cap keeps a value of 86400 or more inside
    // the array.
    const std::size_t hour = std::min<std::size_t>(now.seconds_of_day / 3600, 23);
    day.inn[hour] += crossings.in;
    day.out[hour] += crossings.out;
    // A failed save is only logged. The counts stay in memory, and the next crossing of that day
    // writes the whole day again.
    if (auto saved = save_day(context.counts_folder, context.camera_id, day); !saved) {
      logging::log_line("ERROR", logging::format_capped("사람 수 기록 저장 실패: {}", saved.error()));
    }
  }

  json::Json count = json::Json::object();
  count["date"] = now.date;
  count["inn"] = hours_total(day.inn);
  count["out"] = hours_total(day.out);
  // Tracks matched or created in this frame have missed == 0, so this is the number of people seen
  // now.
  count["visible"] = std::count_if(live.tracks.begin(), live.tracks.end(),
                                   [](const CounterTrack& t) { return t.missed == 0; });
  count["hourlyIn"] = day_json(day)["inn"];
  count["line"] = live.line ? line_json(*live.line) : json::Json(nullptr);
  if (replay) count["replay"] = true;
  return count;
}

}  // namespace velmora::counter
