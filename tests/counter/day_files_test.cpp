/*
 * Covers the storage side of counting: folder names made from camera ids, day files and the file
 * of lines. Reading is strict about shape but forgiving in its outcome, so a damaged day is listed
 * with zero counts and a damaged lines file gives an empty map. Most checks write through the real
 * functions and then read back, with damaged text put in place directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counter/day.hpp"
#include "counter/line.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::counter {
namespace {

TEST(CameraFolder, KeepsPlainIdsAndGivesEveryOtherIdAFolderOfItsOwn) {
  // Characters are replaced one for one, not byte by byte: two Korean letters and the slash give
  // three underscores.
  EXPECT_EQ(sanitize_camera_id("가나/1"), "___1");
  EXPECT_EQ(sanitize_camera_id("cam-1a"), "cam-1a");
  EXPECT_EQ(camera_folder_name("cam-1a"), "cam-1a");
  const std::string hangul = camera_folder_name("가나/1");
  EXPECT_TRUE(hangul.starts_with("___1~")) << hangul;
  // An id that had to be altered gets "~" and 12 more characters. "다라/1" also cleans to "___1", so
  // without that suffix two cameras would share one folder.
  EXPECT_EQ(hangul.size(), std::string("___1~").size() + 12);
  EXPECT_NE(hangul, camera_folder_name("다라/1"));
  // An empty folder name would make the camera's path the counts folder itself.
  EXPECT_NE(camera_folder_name(""), "");
}

TEST(ReadDay, TakesTheObjectOrTheArrayFormAndRefusesWrongLengths) {
  std::vector<std::uint32_t> hours(24, 0);
  hours[9] = 3;
  const json::Json h = hours;
  const json::Json z = std::vector<std::uint32_t>(24, 0);
  struct Case {
    std::string name;
    json::Json doc;
    bool ok;
  };
  // The array form is ordered date, entering, leaving. Both hour lists need exactly 24 entries,
  // and negative numbers are refused because the counts are unsigned. Key order and additional
  // keys in the object form do not matter.
  const Case cases[] = {
      {"object with an extra key, keys in another order",
       {{"out", z}, {"extra", 1}, {"inn", h}, {"date", "2026-12-16"}}, true},
      {"array form", json::Json::array({"2026-12-16", h, z}), true},
      {"23 hours", {{"date", "2026-12-16"}, {"inn", std::vector<int>(23, 0)}, {"out", z}}, false},
      {"25 hours", {{"date", "2026-12-16"}, {"inn", h}, {"out", std::vector<int>(25, 0)}}, false},
      {"missing out", {{"date", "2026-12-16"}, {"inn", h}}, false},
      {"array of two", json::Json::array({"2026-12-16", h}), false},
      {"negative count", {{"date", "2026-12-16"}, {"inn", std::vector<int>(24, -1)}, {"out", z}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto day = read_day(c.doc);
    ASSERT_EQ(day.has_value(), c.ok);
    // The day is examined only when one is expected; a refused document has no value to look into.
    if (c.ok) {
      EXPECT_EQ(day->date, "2026-12-16");
      EXPECT_EQ(day->inn[9], 3u);
    }
  }
}

class DaysRange : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // The initialiser uses dir, so dir has to be declared first.
  std::filesystem::path counts = dir / "counts";
  void save(const std::string& date, std::uint32_t in_at_noon) {
    Day day{date, {}, {}};
    day.inn[12] = in_at_noon;
    ASSERT_TRUE(save_day(counts, "cam-1", day));
  }
  std::vector<std::string> dates(const std::string& from, const std::string& to) {
    std::vector<std::string> out;
    for (const auto& d : load_days_range(counts, "cam-1", from, to)) out.push_back(d.date);
    return out;
  }
};

TEST_F(DaysRange, ListsRecordedDaysInOrderWithoutFillingGaps) {
  // The days are saved out of order so that a sorted answer cannot come from the order of writing.
  save("2026-12-15", 1);
  save("2026-12-05", 2);
  save("2026-11-30", 3);
  // This name falls inside the range asked for below, so it is the ending that must keep it off
  // the list.
  ASSERT_TRUE(files::atomic_write(counts / "cam-1" / "2026-12-07.tmp", "{}"));
  EXPECT_EQ(dates("2026-12-01", "2026-12-31"), (std::vector<std::string>{"2026-12-05", "2026-12-15"}));
  // Both ends of the range are included, so a range of one day finds that day. A reversed range or
  // an unknown camera gives an empty list.
  EXPECT_EQ(dates("2026-12-15", "2026-12-15"), (std::vector<std::string>{"2026-12-15"}));
  EXPECT_TRUE(dates("2026-12-31", "2026-12-01").empty());
  EXPECT_TRUE(load_days_range(counts, "cam-unknown", "0", "9").empty());
}

TEST_F(DaysRange, ADamagedDayIsItsDateWithZeroCounts) {
  save("2026-12-05", 2);
  // The text breaks off before its closing brace and cannot be parsed as a whole, so the date in
  // the answer has to come from the file name.
  ASSERT_TRUE(files::atomic_write(counts / "cam-1" / "2026-12-05.json", "{\"date\":\"2026-12-05\",\"inn\":[1]"));
  const auto days = load_days_range(counts, "cam-1", "2026-12-01", "2026-12-31");
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0], (Day{"2026-12-05", {}, {}}));
}

TEST(CountLines, WritesThePrettyFileAndReadsADamagedOneAsEmpty) {
  testing::TempDir dir;
  const auto path = count_lines_path(dir.path());
  EXPECT_EQ(count_lines_text({}), "{}");
  // "cam-b" is given first but "cam-a" is written first, so the file is ordered by camera id.
  // Values such as 0.1f are written as 0.1, without the extra digits a conversion to double would
  // show.
  CountLines lines{{"cam-b", {0.1f, 0.5f, 0.9f, 0.5f, true}}, {"cam-a", {0.0f, 0.25f, 1.0f, 0.75f, false}}};
  ASSERT_TRUE(write_count_lines(path, lines));
  EXPECT_EQ(files::read_all(path).value(),
            "{\n"
            "  \"cam-a\": {\n    \"x1\": 0.0,\n    \"y1\": 0.25,\n    \"x2\": 1.0,\n    \"y2\": 0.75,\n    \"flip\": false\n  },\n"
            "  \"cam-b\": {\n    \"x1\": 0.1,\n    \"y1\": 0.5,\n    \"x2\": 0.9,\n    \"y2\": 0.5,\n    \"flip\": true\n  }\n"
            "}");
  EXPECT_EQ(read_count_lines(path), lines);

  // One bad entry empties the whole map. The samples are a line with too few numbers, a wrong
  // outer type, text after the object and a line with missing corners.
  for (const char* damaged : {"{\"cam-a\": [1, 2, 3]}", "[]", "{} x", "{\"cam-a\": {\"x1\": 0}}"}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(files::atomic_write(path, damaged));
    EXPECT_TRUE(read_count_lines(path).empty());
  }
  EXPECT_TRUE(read_count_lines(dir / "missing.json").empty());
}

TEST(ReadLine, TakesAnObjectOrFourNumbersWithAnOptionalFlip) {
  struct Case {
    std::string json;
    std::optional<Line> line;
  };
  const Case cases[] = {
      {R"({"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"other":1})", Line{0.1f, 0.2f, 0.3f, 0.4f, false}},
      {R"({"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"flip":true})", Line{0.1f, 0.2f, 0.3f, 0.4f, true}},
      {"[0.1,0.2,0.3,0.4]", Line{0.1f, 0.2f, 0.3f, 0.4f, false}},
      {"[0.1,0.2,0.3,0.4,true]", Line{0.1f, 0.2f, 0.3f, 0.4f, true}},
      {"[0.1,0.2,0.3]", std::nullopt},
      {"[0.1,0.2,0.3,0.4,true,1]", std::nullopt},
      {R"({"x1":0.1,"y1":0.2,"x2":0.3})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The samples are all valid JSON, so value() succeeds here and a refusal comes from read_line
    // itself.
    auto line = read_line(json::parse_strict(c.json).value());
    // The result is turned into an optional so that a refusal compares equal to nullopt, whatever
    // its error says.
    EXPECT_EQ(line ? std::optional<Line>(*line) : std::nullopt, c.line);
  }
}

}  // namespace
}  // namespace velmora::counter
