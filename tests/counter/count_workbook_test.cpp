/*
 * Exports saved day counts to a spreadsheet through the count_export command, then reads the
 * finished file back and checks its cells, styles and sheet names. Day files are written first
 * with save_day, so what the workbook shows has passed through storage. Each requested camera gets
 * its own sheet with a header, one row per recorded day and a row of totals. The export replaces
 * nothing silently: a failure is both answered and logged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "counter/day.hpp"
#include "counter/workbook.hpp"
#include "support/log_watch.hpp"
#include "support/test_app.hpp"
#include "support/xlsx_read_back.hpp"

namespace velmora::counter {
namespace {

using json::Json;

class CountExport : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(counts()); }
  std::filesystem::path counts() const { return app.dir() / "data" / "counts"; }
  // Entering counts are given as pairs of hour and number, and hours left out stay zero. Hours
  // must lie in 0 to 23 because they index the day's array directly. Leaving counts can be set for
  // hour 9 alone.
  void save(const std::string& cam, const std::string& date, std::vector<std::pair<int, std::uint32_t>> in,
            std::uint32_t out_at_9 = 0) {
    Day day{date, {}, {}};
    for (const auto& [hour, n] : in) day.inn[static_cast<std::size_t>(hour)] = n;
    day.out[9] = out_at_9;
    ASSERT_TRUE(save_day(counts(), cam, day));
  }
  testing::XlsxBook export_to(const Json& cams, const std::string& from, const std::string& to) {
    const auto out = app.dir() / "손님수.xlsx";
    EXPECT_EQ(app.value("count_export", {{"cams", cams}, {"from", from}, {"to", to}, {"out", out.string()}}), out.string());
    // The output folder must hold no temporary file once the command has answered.
    EXPECT_TRUE(testing::temporary_files_in(app.dir().path()).empty());
    const auto book = testing::read_xlsx_back(out);
    EXPECT_TRUE(book);
    // An unreadable workbook becomes an empty book after the failed expectation, so a caller has
    // to check the number of sheets before indexing them.
    return book ? *book : testing::XlsxBook{};
  }
  testing::TestApp app;
};

TEST_F(CountExport, WritesADayRowWithItsTotalsAndOnlyTheHoursThatCounted) {
  save("cam-1", "2026-12-15", {{9, 3}, {14, 1}}, 2);
  save("cam-1", "2026-12-16", {{10, 5}});
  const auto book = export_to(Json::array({Json::array({"cam-1", "입구"})}), "2026-12-01", "2026-12-31");
  ASSERT_EQ(book.sheets.size(), 1u);
  const auto& s = book.sheets[0];
  EXPECT_EQ(s.name, "입구");
  // Three fixed columns come before the 24 hours, so hour h sits in column 3 + h and the header
  // has 27 cells.
  std::vector<std::string> header = {"날짜", "들어옴", "나감"};
  for (int h = 0; h < 24; ++h) header.push_back(std::to_string(h) + "시");
  EXPECT_EQ(s.row_texts(0), header);
  const auto* corner = s.at(0, 0);
  ASSERT_NE(corner, nullptr);
  EXPECT_TRUE(corner->style.bold);
  EXPECT_EQ(corner->style.fill_rgb, "FFB45309");
  EXPECT_EQ(corner->style.font_rgb, "FFFFFFFF");
  EXPECT_EQ(corner->style.horizontal, "center");

  // The row stops at its last filled cell: hour 14 is column 17, which makes 18 cells. The day's
  // total is 3 + 1 = 4. The 2 people who left at hour 9 show up in the leaving total alone, since
  // the hour column holds the 3 who entered.
  std::vector<std::string> day(18);
  day[0] = "2026-12-15";
  day[1] = "4";
  day[2] = "2";
  day[12] = "3";  // M: 9시
  day[17] = "1";  // R: 14시
  EXPECT_EQ(s.row_texts(1), day);
  EXPECT_EQ(s.at(1, 3), nullptr);  // a zero hour stays empty
  // Two day rows put the totals in row 3: 4 + 5 = 9 entered and 2 + 0 = 2 left.
  EXPECT_EQ(s.row_texts(3), (std::vector<std::string>{"합계", "9", "2"}));
  EXPECT_TRUE(s.at(3, 0)->style.bold);
  EXPECT_EQ(s.widths.at(0), 12);
  EXPECT_EQ(s.frozen, (std::pair<int, int>{1, 1}));
}

TEST_F(CountExport, NamesSheetsAfterTheirCamerasAndKeepsEmptyRangesToTheirTotals) {
  // The range runs backwards, so no day matches and the totals follow the header directly. The
  // names cover shortening, characters that sheet names do not allow, and clashes. "a/b" turns
  // into "ab" first, so "AB" has to become "AB (2)" and the later "ab" moves on to "ab (3)". "[]"
  // has nothing left after cleaning and gets the default name.
  const auto book = export_to(Json::array({Json::array({"cam-1", std::string(40, 'x')}), Json::array({"cam-2", "a/b"}),
                                           Json::array({"cam-3", "'입구'"}), Json::array({"cam-4", "AB"}),
                                           Json::array({"cam-5", "ab"}), Json::array({"cam-6", "[]"})}),
                              "2026-12-31", "2026-12-01");
  std::vector<std::string> names;
  for (const auto& s : book.sheets) names.push_back(s.name);
  // Spreadsheet programs compare sheet names without letter case: "AB" is taken by "ab" already.
  EXPECT_EQ(names, (std::vector<std::string>{std::string(28, 'x'), "ab", "입구", "AB (2)", "ab (3)", "카메라"}));
  EXPECT_EQ(book.sheets[1].row_texts(1), (std::vector<std::string>{"합계", "0", "0"}));
}

TEST_F(CountExport, AnExportWithoutCamerasSaysThereIsNoRecord) {
  const auto book = export_to(Json::array(), "2026-12-01", "2026-12-31");
  // A workbook needs at least one sheet, so an empty camera list still produces one, holding the
  // notice.
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].row_texts(0), (std::vector<std::string>{"기록 없음"}));
}

TEST_F(CountExport, AFailedSaveIsAnsweredAndLogged) {
  testing::LogWatch log;
  // The parent folder is deliberately missing, and the export is expected to fail rather than
  // create it.
  const auto out = app.dir() / "없는 폴더" / "손님수.xlsx";
  const std::string error =
      app.error("count_export", {{"cams", Json::array()}, {"from", "a"}, {"to", "b"}, {"out", out.string()}});
  EXPECT_TRUE(error.starts_with("Excel 작성 실패: ")) << error;
  ASSERT_EQ(log.lines().size(), 1u);
  // The log line repeats the answered error in full behind its own prefix, so both can be matched
  // to each other.
  EXPECT_EQ(log.lines()[0], "[ERROR] 사람 수 엑셀: " + error);
}

}  // namespace
}  // namespace velmora::counter
