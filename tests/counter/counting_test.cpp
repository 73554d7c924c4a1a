/*
 * Tests the counting of people who cross a line, from the single match to the saved day. Boxes are
 * matched from frame to frame into tracks held in a LiveCount, and a crossing is counted when a
 * track's remembered side changes within reach of the segment. count_frame puts those crossings
 * into the hour of the local time it is given, saves the day when something was counted, and
 * returns the summary for display. State carries over between calls, so the order of the frames is
 * part of each scenario.
 */
#include "counter/counting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::counter {
namespace {

using records::DetectionBox;

// A person whose feet stand at (x, y), 0.2 of the frame tall.
DetectionBox person_at(float x, float y) { return {x - 0.05f, y - 0.2f, x + 0.05f, y, 0, "person", 0.9f}; }

using Frame = std::vector<DetectionBox>;

// A horizontal line across the middle: below it (y > 0.5) is the positive side.
const Line kMiddle{0.0f, 0.5f, 1.0f, 0.5f, false};

// Each y becomes one frame with a single person, so the list reads as the path of the feet over
// time.
std::vector<Frame> walk(float x, std::vector<float> ys) {
  std::vector<Frame> frames;
  for (float y : ys) frames.push_back({person_at(x, y)});
  return frames;
}

// The left side is taken by value and extended, so scenarios can be chained without changing their
// parts.
std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// These frames were examined and had no one in them, which ages the tracks.
std::vector<Frame> empty_frames(int n) { return std::vector<Frame>(static_cast<std::size_t>(n)); }

TEST(MatchPeople, CountsCrossingsAsTheScenariosSay) {
  struct Case {
    std::string name;
    std::optional<Line> line;
    std::vector<Frame> frames;
    std::uint32_t in;
    std::uint32_t out;
  };
  Line flipped = kMiddle;
  flipped.flip = true;
  // Walking left along y = 0.6 from x = 1.2 back under the segment.
  std::vector<Frame> back_under;
  // The loop gives x = 1.1 down to 0.5 in seven frames. The bound lies halfway between 0.5 and
  // 0.4, so rounding in the repeated subtraction cannot add or drop a frame.
  for (float x = 1.1f; x > 0.45f; x -= 0.1f) back_under.push_back({person_at(x, 0.6f)});

  // Near the line lies a dead band in which the old side is kept: 0.015 away is inside it and 0.05
  // is outside. The line runs from x = 0 to x = 1, so t equals x here. Crossing at x = 1.2 turns
  // the side without a count, and this is why the later walk up at x = 0.5 counts as coming in.
  // After thirteen unseen frames the person returns as a new track that has no earlier side to
  // cross from.
  const Case cases[] = {
      {"walking down counts out", kMiddle, walk(0.5f, {0.4f, 0.45f, 0.55f, 0.6f}), 0, 1},
      {"walking up counts in", kMiddle, walk(0.5f, {0.6f, 0.55f, 0.45f, 0.4f}), 1, 0},
      {"flip swaps in and out", flipped, walk(0.5f, {0.4f, 0.45f, 0.55f, 0.6f}), 1, 0},
      {"jitter in the dead band counts nothing", kMiddle, walk(0.5f, {0.4f, 0.51f, 0.49f, 0.515f, 0.45f}), 0, 0},
      {"standing on the line, then leaving on the far side counts", kMiddle, walk(0.5f, {0.45f, 0.5f, 0.55f}), 0, 1},
      {"a track born in the band records its first side without a count", kMiddle,
       walk(0.5f, {0.5f, 0.6f}), 0, 0},
      {"after that first side it counts", kMiddle, walk(0.5f, {0.5f, 0.6f, 0.45f}), 1, 0},
      {"t exactly -0.1 counts", kMiddle, walk(-0.1f, {0.45f, 0.55f}), 0, 1},
      {"t exactly 1.1 counts", kMiddle, walk(1.1f, {0.45f, 0.55f}), 0, 1},
      {"past the end only turns the side", kMiddle, walk(1.2f, {0.45f, 0.55f}), 0, 0},
      {"a side turned past the end counts on the way back", kMiddle,
       walk(1.2f, {0.45f, 0.6f}) + back_under + walk(0.5f, {0.45f}), 1, 0},
      {"twelve frames unseen keep the track", kMiddle, walk(0.5f, {0.45f}) + empty_frames(12) + walk(0.5f, {0.55f}),
       0, 1},
      {"the thirteenth drops it", kMiddle, walk(0.5f, {0.45f}) + empty_frames(13) + walk(0.5f, {0.55f}), 0, 0},
      {"no line counts nothing", std::nullopt, walk(0.5f, {0.4f, 0.45f, 0.55f, 0.6f}), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each case keeps tracks of one scenario from being matched in the next.
    LiveCount live;
    live.line = c.line;
    Crossings total;
    for (const auto& frame : c.frames) {
      // The result covers this one frame, so the totals have to be summed here.
      const auto crossings = match_people(live, frame);
      total.in += crossings.in;
      total.out += crossings.out;
    }
    EXPECT_EQ(total.in, c.in);
    EXPECT_EQ(total.out, c.out);
  }
}

TEST(MatchPeople, TwoPeopleCrossingInOneFrameBothCount) {
  LiveCount live;
  live.line = kMiddle;
  (void)match_people(live, {person_at(0.2f, 0.45f), person_at(0.8f, 0.45f), person_at(0.5f, 0.55f)});
  // The first call gave all three tracks their sides. Now two go down and one goes up, and each
  // box has to find its own track for the counts to come to 2 and 1.
  const auto c = match_people(live, {person_at(0.2f, 0.55f), person_at(0.8f, 0.55f), person_at(0.5f, 0.45f)});
  EXPECT_EQ(c.out, 2u);
  EXPECT_EQ(c.in, 1u);
}

TEST(MatchPeople, OnlyConfidentPeopleAreFollowed) {
  struct Case {
    DetectionBox box;
    bool person;
  };
  // A label, when present, decides over the class number: class 3 named "person" passes and class
  // 0 named "car" does not. With an empty label, class 0 is taken as a person. The confidence
  // limit of 0.35 is inclusive, and NaN is refused.
  const Case cases[] = {
      {{0, 0, 1, 1, 3, "person", 0.35f}, true},
      {{0, 0, 1, 1, 3, "사람", 0.9f}, true},
      {{0, 0, 1, 1, 0, "", 0.9f}, true},
      {{0, 0, 1, 1, 1, "", 0.9f}, false},
      {{0, 0, 1, 1, 0, "car", 0.9f}, false},
      {{0, 0, 1, 1, 0, "person", 0.34f}, false},
      {{0, 0, 1, 1, 0, "person", std::nanf("")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box.label + " " + std::to_string(c.box.confidence));
    EXPECT_EQ(is_person(c.box), c.person);
  }
}

class CountFrame : public ::testing::Test {
 protected:
  testing::TempDir dir;
  CountRegistry registry;
  // Members are initialised in the order they are declared, and this one uses both dir and
  // registry, so it has to come after them.
  CountingContext context{dir / "counts", "cam-1", attach_live_count(registry, "cam-1", kMiddle)};

  // The people go in by pointer because count_frame also accepts null, for a frame that brings no
  // detections.
  json::Json frame(const Frame& people, const LocalTime& at) { return count_frame(context, &people, at); }
  std::filesystem::path day_file(const std::string& date) { return day_file_path(context.counts_folder, "cam-1", date); }
};

TEST_F(CountFrame, CountsIntoTheLocalHourAndSavesOnlyFramesThatCounted) {
  // The time is a date and the seconds since midnight: 9 * 3600 + 15 falls in hour 9, which is
  // index 9 of the hourly arrays.
  const LocalTime nine{"2026-12-16", 9 * 3600 + 15};
  EXPECT_EQ(json::dump(frame({person_at(0.5f, 0.45f)}, nine)),
            R"({"date":"2026-12-16","inn":0,"out":0,"visible":1,"hourlyIn":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"line":{"x1":0.0,"y1":0.5,"x2":1.0,"y2":0.5,"flip":false}})");
  // The first sighting fixes a side but counts nothing, so no day file may appear yet.
  EXPECT_FALSE(std::filesystem::exists(day_file("2026-12-16")));

  // The second person is new and far from the line, so the visible number rises to 2 while a
  // single crossing is counted.
  const auto counted = frame({person_at(0.5f, 0.55f), person_at(0.9f, 0.9f)}, nine);
  EXPECT_EQ(counted["out"], 1);
  EXPECT_EQ(counted["visible"], 2);
  EXPECT_EQ(files::read_all(day_file("2026-12-16")).value(),
            R"({"date":"2026-12-16","inn":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],)"
            R"("out":[0,0,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})");
  EXPECT_FALSE(std::filesystem::exists(dir / "counts" / "cam-1" / "2026-12-16.tmp"));
}

TEST_F(CountFrame, ACrossingAtOneSecondToMidnightIsTheOldDaysAndTheNextFrameStartsTheNewDay) {
  (void)frame({person_at(0.5f, 0.55f)}, {"2026-12-16", 23 * 3600 + 59 * 60 + 58});
  // This is second 86399, the last of the day, and 86399 / 3600 still gives hour 23.
  const auto late = frame({person_at(0.5f, 0.45f)}, {"2026-12-16", 23 * 3600 + 59 * 60 + 59});
  EXPECT_EQ(late["inn"], 1);
  EXPECT_EQ(late["hourlyIn"][23], 1);
  // The day's totals restart with the new date, but the track lives on: the person last seen above
  // the line comes back down, which counts as the first one out in hour 0.
  const auto after = frame({person_at(0.5f, 0.55f)}, {"2026-12-17", 0});
  EXPECT_EQ(after["date"], "2026-12-17");
  EXPECT_EQ(after["inn"], 0);
  EXPECT_EQ(after["out"], 1);
  // Reading both days from disk shows that the change of date neither lost the late crossing nor
  // moved it to the new file.
  EXPECT_EQ(load_day_counts(context.counts_folder, "cam-1", "2026-12-16").inn[23], 1u);
  EXPECT_EQ(load_day_counts(context.counts_folder, "cam-1", "2026-12-17").out[0], 1u);
}

// A test video looping after its first pass: the same people cross again; they are followed (so the
// first frame after the loop starts again counts no phantom crossing) but not counted or saved.
TEST_F(CountFrame, AReplayedFrameFollowsPeopleButAddsAndSavesNothing) {
  const LocalTime nine{"2026-12-16", 9 * 3600};
  (void)frame({person_at(0.5f, 0.45f)}, nine);
  ASSERT_EQ(frame({person_at(0.5f, 0.55f)}, nine)["out"], 1);
  const std::string saved = files::read_all(day_file("2026-12-16")).value();
  const auto replayed = count_frame(context, nullptr, nine, true);
  EXPECT_EQ(replayed["replay"], true);
  // Going from 0.55 back to 0.45 would normally count one in. As a replay it leaves inn at 0, and
  // out keeps the 1 from the first pass.
  const Frame back = {person_at(0.5f, 0.45f)};
  const auto crossed_again = count_frame(context, &back, nine, true);
  EXPECT_EQ(crossed_again["inn"], 0);
  EXPECT_EQ(crossed_again["out"], 1);
  EXPECT_EQ(crossed_again["visible"], 1);
  EXPECT_EQ(files::read_all(day_file("2026-12-16")).value(), saved);
  // An ordinary frame carries no "replay" key at all, rather than one set to false.
  EXPECT_FALSE(frame({person_at(0.5f, 0.45f)}, nine).contains("replay"));
}

TEST_F(CountFrame, ContinuesTheCountsAlreadySavedForToday) {
  Day saved{"2026-12-16", {}, {}};
  // The saved 5 belong to hour 8 while the frame arrives at hour 10, so the total has to come from
  // the stored day and not from the current hour.
  saved.inn[8] = 5;
  ASSERT_TRUE(save_day(context.counts_folder, "cam-1", saved));
  const auto count = frame({}, {"2026-12-16", 10 * 3600});
  EXPECT_EQ(count["inn"], 5);
}

TEST_F(CountFrame, AClassificationFrameCountsNothingAndShowsNoOneVisible) {
  (void)frame({person_at(0.5f, 0.45f)}, {"2026-12-16", 0});
  // Null stands for a frame without detections. The track from the frame before may still exist,
  // but it must not be reported as visible.
  const auto count = count_frame(context, nullptr, {"2026-12-16", 1});
  EXPECT_EQ(count["visible"], 0);
  EXPECT_EQ(count["inn"], 0);
}

TEST_F(CountFrame, AFailedSaveIsLoggedAndTheCountsStayForTheNextSave) {
  std::filesystem::create_directories(dir / "counts");
  // A plain file occupies the camera's folder name, so the folder cannot be made and saving fails.
  ASSERT_TRUE(files::atomic_write(dir / "counts" / camera_folder_name("cam-1"), "a file where the folder goes"));
  testing::LogWatch log;
  (void)frame({person_at(0.5f, 0.45f)}, {"2026-12-16", 0});
  const auto count = frame({person_at(0.5f, 0.55f)}, {"2026-12-16", 1});
  EXPECT_EQ(count["out"], 1);
  // Two frames ran, yet one line is logged: the first counted nothing and so tried no save.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[ERROR] 사람 수 기록 저장 실패: ")) << log.lines()[0];
}

TEST(AttachLiveCount, KeepsOneStatePerCameraAndReplacesItsLine) {
  CountRegistry registry;
  auto first = attach_live_count(registry, "cam-1", kMiddle);
  // The blank track is a marker: finding it after the second attach shows that the state was
  // reused and just its line replaced.
  first->tracks.push_back({});
  auto again = attach_live_count(registry, "cam-1", std::nullopt);
  EXPECT_EQ(first, again);
  EXPECT_FALSE(again->line);
  EXPECT_EQ(again->tracks.size(), 1u);
  clear_tracks(*again);
  EXPECT_TRUE(again->tracks.empty());
  // A different camera id must lead to a different object, or two cameras would mix their tracks.
  EXPECT_NE(attach_live_count(registry, "cam-2", kMiddle), first);
}

}  // namespace
}  // namespace velmora::counter
