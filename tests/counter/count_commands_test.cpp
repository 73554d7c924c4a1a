/*
 * Runs the counting commands through a test application and compares their answers with the files
 * they leave in its data folder. A line set by command goes to disk and into the live state of its
 * camera, and a null or absent line removes it. Days written directly with save_day are then read
 * back through the list command.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "counter/counter_state.hpp"
#include "counter/day.hpp"
#include "counter/line.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora::counter {
namespace {

using json::Json;

class CountCommands : public ::testing::Test {
 protected:
  // The data folder has to exist before a test writes into it or a command looks there.
  void SetUp() override { std::filesystem::create_directories(app.dir() / "data"); }
  std::filesystem::path data() const { return app.dir() / "data"; }
  testing::TestApp app;
};

TEST_F(CountCommands, ALineIsSavedReadBackAndReachesTheCamerasCountingState) {
  EXPECT_EQ(app.value("count_line_get", {{"id", "cam-1"}}), nullptr);
  EXPECT_EQ(app.value("count_line_set", {{"id", "cam-1"}, {"line", Json::array({0.1, 0.5, 0.9, 0.5})}}), nullptr);
  EXPECT_EQ(json::dump(app.value("count_line_get", {{"id", "cam-1"}})),
            R"({"x1":0.1,"y1":0.5,"x2":0.9,"y2":0.5,"flip":false})");
  auto& registry = app.context().features.get<CounterState>().registry;
  // The state is held across the next command on purpose: removing the line has to clear it in
  // this same object, not just in the file.
  const auto live = attach_live_count(registry, "cam-1", Line{0.1f, 0.5f, 0.9f, 0.5f, false});
  EXPECT_EQ(registry.cameras.size(), 1u);

  EXPECT_EQ(app.value("count_line_set", {{"id", "cam-1"}, {"line", nullptr}}), nullptr);
  EXPECT_EQ(app.value("count_line_get", {{"id", "cam-1"}}), nullptr);
  EXPECT_FALSE(live->line);
  // Removing the last entry leaves an empty object in the file and does not delete it.
  EXPECT_EQ(files::read_all(data() / "count_lines.json").value(), "{}");
}

TEST_F(CountCommands, RemovingALineThatWasNeverSetRewritesTheFileUnchanged) {
  // Another camera's line is in place first, so the comparison would catch a removal that dropped
  // or altered an entry it was not asked about.
  ASSERT_TRUE(write_count_lines(count_lines_path(data()), {{"cam-2", Line{0, 0, 1, 1, true}}}));
  const std::string before = files::read_all(data() / "count_lines.json").value();
  // With no "line" key at all the command acts as it does for null. Removing something that is not
  // there is answered as a success.
  EXPECT_EQ(app.value("count_line_set", {{"id", "cam-1"}}), nullptr);
  EXPECT_EQ(files::read_all(data() / "count_lines.json").value(), before);
}

TEST_F(CountCommands, AMalformedLineIsRefusedBeforeAnythingIsWritten) {
  EXPECT_NE(app.error("count_line_set", {{"id", "cam-1"}, {"line", Json::array({0.1, 0.5, 0.9})}}), "");
  EXPECT_NE(app.error("count_line_set", {{"id", "cam-1"}, {"line", {{"x1", 0.1}}}}), "");
  // The file never existed in this test, so its absence shows that both bad shapes, three numbers
  // and an object with one corner, were refused before writing.
  EXPECT_FALSE(std::filesystem::exists(data() / "count_lines.json"));
}

TEST_F(CountCommands, ADayListAnswersRecordedDaysLikeDayFiles) {
  Day day{"2026-12-05", {}, {}};
  day.inn[9] = 3;
  ASSERT_TRUE(save_day(*counts_folder(data()), "cam-1", day));
  const Json days = app.value("count_days", {{"id", "cam-1"}, {"from", "2026-12-01"}, {"to", "2026-12-31"}});
  ASSERT_EQ(days.size(), 1u);
  // The listed day must match the stored form byte for byte, key order included.
  EXPECT_EQ(json::dump(days[0]), write_day_json(day));
  // A camera with no records gives an empty list, not an error.
  EXPECT_EQ(app.value("count_days", {{"id", "cam-9"}, {"from", "0"}, {"to", "9"}}), Json::array());
}

}  // namespace
}  // namespace velmora::counter
