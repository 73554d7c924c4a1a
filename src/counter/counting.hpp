#pragma once
// Counting people who cross a camera's count line: people are followed from frame to frame by the
// point where they stand, and a track that changes sides of the line within its reach counts as
// "in" or "out" in the bin of the local hour.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "counter/day.hpp"
#include "counter/line.hpp"
#include "records/records.hpp"
#include "util/json.hpp"

namespace velmora::counter {

struct CounterTrack {
  float x = 0.0f;  // foot point: the middle of the box's bottom edge, frame fractions
  float y = 0.0f;
  float size = 0.01f;         // box height, at least 0.01
  std::uint32_t missed = 0;   // frames in a row without a matching person
  std::int8_t side = 0;       // +1 / -1: the side of the line last clearly on; 0 not known
};

// One camera's counting state, shared by the registry and the camera's counting thread. The held
// Day lives here too, so a restart of the camera while its old thread finishes a frame cannot lose
// a crossing.
struct LiveCount {
  std::mutex lock;
  std::optional<Line> line;
  std::vector<CounterTrack> tracks;
  std::optional<Day> day;
};

// Camera id -> its LiveCount; entries live as long as the program. Lock order: registry, then a
// LiveCount.
struct CountRegistry {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<LiveCount>> cameras;
};

// Finds or creates the camera's LiveCount and sets its line (also to none).
std::shared_ptr<LiveCount> attach_live_count(CountRegistry& registry, const std::string& camera_id,
                                             std::optional<Line> line);

// Drops the camera's tracks, keeping its line: tracks left by an earlier run stand where people
// were then, and a newcomer beside one on the other side of the line would count as a crossing.
void clear_tracks(LiveCount& live);

// Confident (>= 0.35) and labelled "person" or "사람", or unlabelled with class 0.
bool is_person(const records::DetectionBox& box);

// The local date and time of one frame.
struct LocalTime {
  std::string date;              // "%Y-%m-%d"
  std::uint32_t seconds_of_day;  // since local midnight
};
LocalTime local_time_now();

struct Crossings {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
};

// Matches the frame's people to the tracks, runs the side test and ages or drops the rest; the
// caller holds `live.lock`.
Crossings match_people(LiveCount& live, const std::vector<records::DetectionBox>& detections);

// Where a camera's counts go.
struct CountingContext {
  std::filesystem::path counts_folder;
  std::string camera_id;
  std::shared_ptr<LiveCount> live;
};

// Counts one frame (no detections: a frame of a classification model, or a failed one): holds the
// day of `now`, adds the crossings to its hour and saves the day when someone was counted. Returns
// the `count` object of the frame event. A `replay` frame (a test video looping after its first
// pass) follows people but adds nothing: the people in it were counted on the first pass; its
// `count` says so with "replay": true.
json::Json count_frame(const CountingContext& context, const std::vector<records::DetectionBox>* detections,
                       const LocalTime& now, bool replay = false);

}  // namespace velmora::counter
