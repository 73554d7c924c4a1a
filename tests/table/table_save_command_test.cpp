// `table_save` through the dispatcher, as the page sends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/log_watch.hpp"
#include "support/test_app.hpp"
#include "support/xlsx_read_back.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;

// A logged line must equal the wanted text in full, label included; a line that merely contains it
// does not count.
bool has_line(const testing::LogWatch& log, const std::string& line) {
  const auto lines = log.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One sheet per entry with header handling on, so the tests differ just in the sheets they send
// and the path they save to.
Json args(Json sheets, const std::string& out) {
  return {{"sheets", std::move(sheets)}, {"out", out}, {"oneSheet", false}, {"headerOnce", true}};
}

TEST(TableSaveCommand, SavesObjectAndArraySheetsAndAnswersThePath) {
  testing::TestApp app;
  const testing::LogWatch log;
  const std::string out = (app.dir() / "명단_표.xlsx").string();
  // Both accepted forms of a sheet go in one request: an object with `name` and `rows`, whose
  // unknown key `extra` is ignored, and a two-element array of name and rows.
  const Json sheets = Json::array({{{"name", "명단_1"}, {"rows", {{"이름"}, {"가"}}}, {"extra", 1}},
                                   Json::array({"출석", Json::array({Json::array({"날짜", "1,000원"})})})});
  EXPECT_EQ(app.value("table_save", args(sheets, out)), out);
  EXPECT_TRUE(has_line(log, "[INFO] 표 엑셀 저장: " + out));
  const auto back = testing::read_xlsx_back(out);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->sheets.size(), 2u);
  EXPECT_EQ(back->sheets[0].name, "명단_1");
  // This is the sheet's first row, which `headerOnce` makes a header, so "1,000원" stays text
  // instead of becoming the number 1000.
  EXPECT_EQ(back->sheets[1].row_texts(0), (std::vector<std::string>{"날짜", "1,000원"}));
}

TEST(TableSaveCommand, MalformedSheetsAreRefusedBeforeAnythingIsWritten) {
  testing::TestApp app;
  const std::string out = (app.dir() / "x.xlsx").string();
  struct Case {
    const char* name;
    Json sheets;
    const char* fault;
  };
  const std::vector<Case> cases = {
      {"number cell", Json::parse(R"([{"name": "a", "rows": [["x", 1]]}])"), "invalid type: integer `1`, expected a string"},
      {"null cell", Json::parse(R"([["a", [[null]]]])"), "invalid type: null, expected a string"},
      {"no rows", Json::parse(R"([{"name": "a"}])"), "missing field `rows`"},
      {"no name", Json::parse(R"([{"rows": []}])"), "missing field `name`"},
      {"three elements", Json::parse(R"([["a", [], 1]])"), "invalid length 3"},
      {"a text", Json::parse(R"(["a"])"), "expected struct SheetIn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = app.error("table_save", args(c.sheets, out));
    // The answer must name the fault and also the argument it was found in, `sheets`.
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    EXPECT_NE(error.find("sheets"), std::string::npos) << error;
  }
  // The cases share one path, so a single look after the loop shows that none of them wrote a
  // workbook.
  EXPECT_FALSE(fs::exists(out));
}

TEST(TableSaveCommand, FailureIsLoggedUnderItsLabelAndAnsweredUnchanged) {
  testing::TestApp app;
  const testing::LogWatch log;
  // The folder in this path is never created, which is what makes the save fail.
  const std::string out = (app.dir() / "없는 폴더" / "표.xlsx").string();
  const std::string error = app.error("table_save", args(Json::array({{{"name", "a"}, {"rows", {{"x"}}}}}), out));
  // `rfind` from position 0 can match just at the start, so this asks for a prefix.
  EXPECT_EQ(error.rfind("Excel 작성 실패: ", 0), 0u) << error;
  EXPECT_TRUE(has_line(log, "[ERROR] 표 엑셀 저장: " + error));
  EXPECT_FALSE(has_line(log, "[INFO] 표 엑셀 저장: " + out));
}

}  // namespace
}  // namespace velmora
