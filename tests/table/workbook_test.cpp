// The table workbook, read back from the file: sheet plan and names, cells, header style, widths,
// frozen pane, and a save that never leaves half a workbook under the target's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/xlsx_read_back.hpp"
#include "table/workbook.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using table::Row;
using table::SheetIn;
using testing::XlsxCell;

// Saves with the given options and hands back what was read from the file, by value, so callers
// need neither the path nor the folder. The checks are EXPECT because an ASSERT cannot be used in
// a function that returns a value; when reading fails the caller gets a book without sheets, and
// `sheets.at(0)` then throws.
testing::XlsxBook export_and_read(const std::vector<SheetIn>& sheets, bool one_sheet, bool header_once) {
  testing::TempDir dir;
  const fs::path out = dir / "표.xlsx";
  const auto saved = table::export_tables_xlsx(out, sheets, one_sheet, header_once);
  EXPECT_TRUE(saved) << saved.error();
  auto back = testing::read_xlsx_back(out);
  EXPECT_TRUE(back);
  return back.value_or(testing::XlsxBook{});
}

std::vector<std::string> sheet_names(const testing::XlsxBook& book) {
  std::vector<std::string> names;
  for (const auto& s : book.sheets) names.push_back(s.name);
  return names;
}

// Rows keep their own lengths, so a two-cell row can stand beside a three-cell one, and number
// cells come back as text: a cell saved as the number 1 is compared as "1".
std::vector<std::vector<std::string>> all_rows(const testing::XlsxSheet& sheet) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < sheet.row_count(); ++r) rows.push_back(sheet.row_texts(r));
  return rows;
}

// Forbidden characters are dropped, not replaced. A name is cleaned before it is judged empty, so
// "''" falls back to "표" just as "" does. Repeats are found without regard to case, as Excel does,
// yet the name keeps its own: "a" after "A" becomes "a_2". Names are cut to 28 characters, which
// leaves room for a suffix such as "_99" within Excel's limit of 31.
TEST(TableWorkbook, SheetNamesAreCleanedShortenedAndMadeUnique) {
  struct Case {
    const char* name;
    std::vector<std::string> wanted;
    std::vector<std::string> expected;
  };
  const std::string forty(40, 'n');
  const std::vector<Case> cases = {
      {"forbidden characters", {"1/2월: 매출*"}, {"12월 매출"}},
      {"forty characters", {forty}, {std::string(28, 'n')}},
      {"empty or only forbidden", {"", "[]:*?/\\", "   "}, {"표", "표_2", "표_3"}},
      {"repeats", {"A", "A", "A"}, {"A", "A_2", "A_3"}},
      {"letter case", {"A", "a"}, {"A", "a_2"}},
      {"apostrophes at the ends", {"'명단'", "''"}, {"명단", "표"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SheetIn> sheets;
    // Every sheet gets one row, so the cases differ in nothing but the names.
    for (const auto& w : c.wanted) sheets.push_back({w, {{"x"}}});
    EXPECT_EQ(sheet_names(export_and_read(sheets, false, true)), c.expected);
  }
}

TEST(TableWorkbook, OneSheetWithNothingToWriteIsOneEmptySheet) {
  // No sheets at all and two sheets without rows must end alike, with one sheet under the fallback
  // name, since a workbook needs at least one.
  for (const auto& sheets : {std::vector<SheetIn>{}, std::vector<SheetIn>{{"a", {}}, {"b", {}}}}) {
    SCOPED_TRACE(sheets.size());
    const auto book = export_and_read(sheets, true, true);
    ASSERT_EQ(sheet_names(book), std::vector<std::string>{"표"});
    EXPECT_TRUE(book.sheets[0].cells.empty());
  }
}

TEST(TableWorkbook, OneSheetWritesARepeatedHeaderOnce) {
  const Row header = {"이름", "금액"};
  const std::vector<SheetIn> pages = {
      {"p1", {header, {"가", "1"}}},
      {"p2", {header, {"나", "2"}}},
      {"p3", {{"이름", "금액(원)"}, {"다", "3"}}},  // another header: kept
      {"p4", {header, {"라", "4"}}},
      // The same header as shown: a blank around a word, a cell padded while editing, one more
      // empty column read from another file.
      {"p5", {{"이름 ", " 금액", ""}, {"마", "5"}}},
      {"p6", {{"이름", "금액", "", ""}, {"바", "6"}}},
      {"p7", {{"", "이름", "금액"}, {"사", "7"}}},  // shifted one column: kept
  };
  // Headers are compared with the first page's after trimming the cells and ignoring empty ones at
  // the end, so p5's "이름 ", " 금액", "" equals "이름", "금액". An empty cell in front still counts,
  // which keeps p7's row. The different header of p3 does not become the new measure: p4 repeats
  // the first one and still loses it. Of 14 rows, the headers of p2, p4, p5 and p6 go and 10
  // remain.
  const auto book = export_and_read(pages, true, true);
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(all_rows(book.sheets[0]), (std::vector<std::vector<std::string>>{{"이름", "금액"},
                                                                             {"가", "1"},
                                                                             {"나", "2"},
                                                                             {"이름", "금액(원)"},
                                                                             {"다", "3"},
                                                                             {"라", "4"},
                                                                             {"마", "5"},
                                                                             {"바", "6"},
                                                                             {"", "이름", "금액"},
                                                                             {"사", "7"}}));
}

TEST(TableWorkbook, HeaderComesFromTheFirstPageThatHasRows) {
  const Row header = {"번호", "이름"};
  // The empty p1 must not use up the header: p2's first row takes that part, gets the style and
  // the frozen pane, and p3's copy of it is left out.
  const auto book = export_and_read({{"p1", {}}, {"p2", {header, {"1", "가"}}}, {"p3", {header, {"2", "나"}}}}, true, true);
  const auto& sheet = book.sheets.at(0);
  EXPECT_EQ(all_rows(sheet), (std::vector<std::vector<std::string>>{{"번호", "이름"}, {"1", "가"}, {"2", "나"}}));
  EXPECT_TRUE(sheet.at(0, 0)->style.bold);
  // The pair counts frozen rows, then frozen columns: one row and no column.
  EXPECT_EQ(sheet.frozen, (std::pair{1, 0}));
}

TEST(TableWorkbook, HeaderRowIsStyledTextAndFrozen) {
  const auto book = export_and_read({{"s", {{"2024", "", "합계"}, {"1,234원", "0123", "-0.5"}, {"", " 42 ", "0.5"}}}},
                                    false, true);
  const auto& sheet = book.sheets.at(0);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const XlsxCell* cell = sheet.at(0, c);
    ASSERT_NE(cell, nullptr);  // an empty header cell is still written, styled
    EXPECT_TRUE(cell->style.bold);
    // Colours are eight hex digits with the opacity first, so this is opaque white.
    EXPECT_EQ(cell->style.font_rgb, "FFFFFFFF");
    EXPECT_EQ(cell->style.fill_rgb, "FF0E7490");
    EXPECT_EQ(cell->style.horizontal, "center");
  }
  // A header is never turned into a number: "2024" would become one in a row below, as " 42 "
  // does.
  EXPECT_EQ(sheet.at(0, 0)->type, XlsxCell::Type::kText);
  EXPECT_EQ(sheet.at(0, 0)->text, "2024");
  EXPECT_EQ(sheet.at(0, 1)->type, XlsxCell::Type::kBlank);
  EXPECT_EQ(sheet.frozen, (std::pair{1, 0}));

  struct Expect {
    int row, col;
    XlsxCell::Type type;
    std::string text;
    // Compared for number cells alone; text cells carry 0 here, as number cells carry an empty
    // `text`.
    double number;
  };
  // A thousands comma, the unit 원 and blanks around the digits do not stop a text from becoming a
  // number: "1,234원" gives 1234 and " 42 " gives 42. "0123" stays text, which keeps its leading
  // zero, and so does "-0.5", although "0.5" is converted.
  const std::vector<Expect> cells = {
      {1, 0, XlsxCell::Type::kNumber, "", 1234}, {1, 1, XlsxCell::Type::kText, "0123", 0},
      {1, 2, XlsxCell::Type::kText, "-0.5", 0},   {2, 1, XlsxCell::Type::kNumber, "", 42},
      {2, 2, XlsxCell::Type::kNumber, "", 0.5},
  };
  // Whole numbers show no decimal point; only a value with decimals may show them.
  const auto format_of = [](double number) { return number == 0.5 ? "#,##0.##" : "#,##0"; };
  for (const auto& e : cells) {
    SCOPED_TRACE(::testing::PrintToString(std::pair{e.row, e.col}));
    const XlsxCell* cell = sheet.at(e.row, e.col);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->type, e.type);
    EXPECT_FALSE(cell->style.bold);
    if (e.type == XlsxCell::Type::kNumber) {
      // Exact comparison holds because 1234, 42 and 0.5 have exact binary values.
      EXPECT_EQ(cell->number, e.number);
      EXPECT_EQ(cell->style.number_format, format_of(e.number));
    } else {
      EXPECT_EQ(cell->text, e.text);
      EXPECT_EQ(cell->style.number_format, "General");
    }
  }
  EXPECT_EQ(sheet.at(2, 0), nullptr);  // an empty text gives no cell
}

TEST(TableWorkbook, WithoutHeaderOnceNothingIsStyledFrozenOrLeftOut) {
  const Row first = {"1", "이름"};
  // The second sheet repeats the first row of the first one; with `header_once` off it must still
  // be written.
  const auto book = export_and_read({{"a", {first, {"2", "가"}}}, {"b", {first}}}, true, false);
  const auto& sheet = book.sheets.at(0);
  EXPECT_EQ(all_rows(sheet), (std::vector<std::vector<std::string>>{{"1", "이름"}, {"2", "가"}, {"1", "이름"}}));
  // Without a header the top row is data like the others, so "1" becomes a number here.
  EXPECT_EQ(sheet.at(0, 0)->type, XlsxCell::Type::kNumber);
  EXPECT_EQ(sheet.at(0, 0)->style.number_format, "#,##0");
  for (const auto& [rc, cell] : sheet.cells) EXPECT_FALSE(cell.style.bold);
  EXPECT_FALSE(sheet.frozen);
}

TEST(TableWorkbook, ColumnWidthsFollowTheWidestTextBetweenSixAndFifty) {
  const std::string sixty(60, 'w');
  // The header's texts count too, with header once on.
  const auto book = export_and_read({{"s", {{"합계", "", "x", "Total amount"}, {"1", "", "", ""}, {"", "", sixty}}}},
                                    false, true);
  const auto& widths = book.sheets.at(0).widths;
  // The width is the longest text plus 2, kept within 6 to 50. "Total amount" has 12 characters
  // and gives 14, the 60 letters would give 62 and are held at 50, and the column without text
  // gets the minimum of 6.
  EXPECT_EQ(widths, (std::map<int, double>{{0, 6}, {1, 6}, {2, 50}, {3, 14}}));
}

TEST(TableWorkbook, SaveGoesThroughTheTemporaryNameAndReplacesTheTarget) {
  testing::TempDir dir;
  const fs::path out = dir / "표.xlsx";
  // The unnamed stream is closed at the end of this statement, so the old content is on disk
  // before the save replaces it.
  std::ofstream(out) << "old";
  ASSERT_TRUE(table::export_tables_xlsx(out, {{"s", {{"새"}}}}, false, false));
  const auto back = testing::read_xlsx_back(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sheets.at(0).at(0, 0)->text, "새");
  EXPECT_TRUE(testing::temporary_files_in(dir.path()).empty());

  // What is at a name a temporary file once had is neither written nor used.
  fs::create_directory(dir / "표.vlm-tmp");
  // A directory now holds that name, so no file could be written there; the save succeeds because
  // it works under another one.
  ASSERT_TRUE(table::export_tables_xlsx(out, {{"s", {{"또"}}}}, false, false));
  EXPECT_EQ(testing::read_xlsx_back(out)->sheets.at(0).at(0, 0)->text, "또");
  EXPECT_TRUE(fs::is_empty(dir / "표.vlm-tmp"));
}

TEST(TableWorkbook, FailedRenameKeepsWhatIsAtTheTargetAndRemovesTheTemporaryFile) {
  testing::TempDir dir;
  const fs::path out = dir / "표.xlsx";
  // A directory at the target lets the workbook be written under its temporary name but makes the
  // last step, the rename, fail.
  fs::create_directory(out);
  std::ofstream(out / "keep.txt") << "keep";
  const auto saved = table::export_tables_xlsx(out, {{"s", {{"x"}}}}, false, true);
  ASSERT_FALSE(saved);
  // The reason is built from the error code, not spelled out, because its wording belongs to the
  // standard library in use.
  EXPECT_EQ(saved.error(), "저장하지 못했어요: " + std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_TRUE(fs::exists(out / "keep.txt"));
  EXPECT_TRUE(testing::temporary_files_in(dir.path()).empty());
}

}  // namespace
}  // namespace velmora
