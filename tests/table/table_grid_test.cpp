// From word boxes to rows and columns, and the O/0 mending of columns.
#include "table/table_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velmora::table {
namespace {

using records::OcrLine;

// Every box is 1/16 high, so the median height mh is 1/16 and the row and gap thresholds are
// exact binary fractions.
constexpr float kMh = 0.0625f;

OcrLine box(std::string text, float x1, float x2, float centre = 0.25f) {
  return {std::move(text), 1.0f, x1, centre - kMh / 2, x2, centre + kMh / 2};
}

// The smallest left edge at least `gap` after `right`, as the grid computes it.
float after_gap(float right, float gap) {
  float left = right + gap;
  while (left - right < gap) left = std::nextafter(left, 2.0f);
  return left;
}

TEST(BuildTableGrid, MakesRowsCellsAndColumnsFromBoxes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<OcrLine> boxes;
    float aspect;
    TableRows expected;
  } cases[] = {
      {"no boxes", {}, 1.0f, {}},
      {"blank and flat boxes are left out",
       {box("  ", 0.1f, 0.2f), OcrLine{"x", 1, 0.3f, 0.4f, 0.4f, 0.4f}}, 1.0f, {}},
      {"a gap of 0.05 mh joins without a blank", {box("A", 0.1f, 0.2f), box("B", after_gap(0.2f, 0.05f * kMh), 0.3f)},
       1.0f, {{"AB"}}},
      {"a gap of 0.2 mh joins with one blank", {box("A", 0.1f, 0.2f), box("B", after_gap(0.2f, 0.2f * kMh), 0.3f)},
       1.0f, {{"A B"}}},
      {"a gap of 0.35 mh keeps two cells", {box("A", 0.1f, 0.2f), box("B", after_gap(0.2f, 0.35f * kMh), 0.3f)},
       1.0f, {{"A", "B"}}},
      {"overlapping boxes join", {box("B", 0.15f, 0.3f), box("A", 0.1f, 0.2f)}, 1.0f, {{"AB"}}},
      {"gaps are measured in picture heights: aspect 2 doubles them",
       {box("A", 0.1f, 0.2f), box("B", after_gap(0.2f, 0.1f * kMh), 0.3f)}, 2.0f, {{"A B"}}},
      {"centres 0.49 mh apart share a row",
       {box("A", 0.1f, 0.2f), box("B", 0.5f, 0.6f, 0.25f + 0.49f * kMh)}, 1.0f, {{"A", "B"}}},
      {"centres 0.5 mh apart make two rows",
       {box("A", 0.1f, 0.2f), box("B", 0.5f, 0.6f, 0.25f + 0.5f * kMh)}, 1.0f, {{"A", ""}, {"", "B"}}},
      // 0.7 mh below the first box, but only 0.475 mh below the row's mean centre.
      {"a box is compared with the mean centre of the last row",
       {box("A", 0.1f, 0.2f), box("B", 0.4f, 0.5f, 0.25f + 0.45f * kMh), box("C", 0.7f, 0.8f, 0.25f + 0.7f * kMh)},
       1.0f, {{"A", "B", "C"}}},
      {"a full-width title above the table adds no column and is no row of it",
       {box("Title", 0.05f, 0.95f, 0.1f), box("a", 0.1f, 0.2f, 0.3f), box("b", 0.4f, 0.5f, 0.3f),
        box("c", 0.7f, 0.8f, 0.3f), box("d", 0.1f, 0.2f, 0.5f), box("e", 0.4f, 0.5f, 0.5f), box("f", 0.7f, 0.8f, 0.5f)},
       1.0f, {{"a", "b", "c"}, {"d", "e", "f"}}},
      // A form's title and its two-cell address block stand above the table; a total and a short
      // last row follow the table closely, a page number stands far below.
      {"the table runs from its header row through the rows that follow it closely",
       {box("견적서", 0.4f, 0.6f, 0.05f), box("공급자", 0.1f, 0.2f, 0.1f), box("동아산업", 0.4f, 0.5f, 0.1f),
        box("품목", 0.1f, 0.2f, 0.2f), box("수량", 0.4f, 0.5f, 0.2f), box("금액", 0.7f, 0.8f, 0.2f),
        box("전선", 0.1f, 0.2f, 0.3f), box("2", 0.4f, 0.5f, 0.3f), box("1,200", 0.7f, 0.8f, 0.3f),
        box("차단기", 0.1f, 0.2f, 0.4f), box("1", 0.4f, 0.5f, 0.4f), box("3,400", 0.7f, 0.8f, 0.4f),
        box("콘센트", 0.1f, 0.2f, 0.5f), box("합계", 0.4f, 0.5f, 0.65f), box("4,600", 0.7f, 0.8f, 0.65f),
        box("1/1", 0.7f, 0.8f, 0.95f)},
       1.0f,
       {{"품목", "수량", "금액"},
        {"전선", "2", "1,200"},
        {"차단기", "1", "3,400"},
        {"콘센트", "", ""},
        {"", "합계", "4,600"}}},
      // Overlapping the second and third columns equally, it still goes to the first it reaches.
      {"a wide note goes to the first column its left edge reaches",
       {box("a", 0.1f, 0.2f, 0.1f), box("b", 0.4f, 0.5f, 0.1f), box("c", 0.7f, 0.8f, 0.1f),
        box("Note", 0.3f, 0.9f, 0.3f)},
       1.0f, {{"a", "b", "c"}, {"", "Note", ""}}},
      {"only wide cells make the columns themselves",
       {box("a", 0.05f, 0.45f, 0.1f), box("b", 0.55f, 0.95f, 0.1f), box("c", 0.05f, 0.45f, 0.3f),
        box("d", 0.55f, 0.95f, 0.3f)},
       1.0f, {{"a", "b"}, {"c", "d"}}},
      {"equal overlaps go to the later column",
       {box("a", 0.125f, 0.25f, 0.1f), box("b", 0.375f, 0.5f, 0.1f), box("mid", 0.1875f, 0.4375f, 0.3f)},
       1.0f, {{"a", "b"}, {"", "mid"}}},
      {"no overlap goes to the nearest column centre",
       {box("a", 0.125f, 0.25f, 0.1f), box("b", 0.375f, 0.5f, 0.1f), box("near a", 0.26f, 0.3f, 0.3f),
        box("near b", 0.55f, 0.6f, 0.5f)},
       1.0f, {{"a", "b"}, {"near a", ""}, {"", "near b"}}},
      {"cells in one column are joined by a blank",
       {box("a", 0.125f, 0.25f, 0.1f), box("b", 0.375f, 0.5f, 0.1f), box("x", 0.13f, 0.16f, 0.3f),
        box("y", 0.2f, 0.24f, 0.3f)},
       1.0f, {{"a", "b"}, {"x y", ""}}},
      {"a total further down stays and the page's footer line goes",
       {box("품목", 0.1f, 0.2f, 0.1f), box("수량", 0.4f, 0.5f, 0.1f), box("금액", 0.7f, 0.8f, 0.1f),
        box("전선", 0.1f, 0.2f, 0.2f), box("2", 0.4f, 0.5f, 0.2f), box("1,200", 0.7f, 0.8f, 0.2f),
        box("차단기", 0.1f, 0.2f, 0.3f), box("1", 0.4f, 0.5f, 0.3f), box("3,400", 0.7f, 0.8f, 0.3f),
        box("합계", 0.1f, 0.2f, 0.6f), box("4,600", 0.7f, 0.8f, 0.6f), box("about:blank", 0.1f, 0.3f, 0.95f),
        box("1/1", 0.7f, 0.75f, 0.95f)},
       1.0f, {{"품목", "수량", "금액"}, {"전선", "2", "1,200"}, {"차단기", "1", "3,400"}, {"합계", "", "4,600"}}},
      // The header's last two words were read as one box: it fills fewer cells than the rows.
      {"a header read into fewer cells stays when the rows right under it hold numbers",
       {box("영수증", 0.3f, 0.5f, 0.05f), box("품명", 0.1f, 0.2f, 0.2f), box("단가 수량", 0.4f, 0.7f, 0.2f),
        box("사과", 0.1f, 0.2f, 0.3f), box("1,000", 0.4f, 0.5f, 0.3f), box("2", 0.6f, 0.7f, 0.3f),
        box("배", 0.1f, 0.2f, 0.4f), box("2,000", 0.4f, 0.5f, 0.4f), box("1", 0.6f, 0.7f, 0.4f)},
       1.0f, {{"품명", "단가 수량", ""}, {"사과", "1,000", "2"}, {"배", "2,000", "1"}}},
      {"a row that fills more cells than the others leaves the rows above it in the table",
       {box("a", 0.1f, 0.2f, 0.1f), box("b", 0.4f, 0.5f, 0.1f), box("c", 0.1f, 0.2f, 0.2f), box("d", 0.4f, 0.5f, 0.2f),
        box("e", 0.1f, 0.2f, 0.3f), box("f", 0.4f, 0.5f, 0.3f), box("note", 0.7f, 0.8f, 0.3f)},
       1.0f, {{"a", "b", ""}, {"c", "d", ""}, {"e", "f", "note"}}},
      // A browser prints its date line above the table and the page's address below it; both lie
      // across the first three columns, whose header words and cells keep their gaps. Neither is
      // a row of the table.
      {"lines laid across columns do not join the columns whose rows keep their gaps",
       {box("12/17/26, 2:16 AM", 0.04f, 0.30f, 0.05f), box("직원 명단", 0.55f, 0.62f, 0.05f),
        box("사번", 0.07f, 0.11f, 0.15f), box("성명", 0.14f, 0.18f, 0.15f), box("부서", 0.21f, 0.25f, 0.15f),
        box("1001", 0.065f, 0.105f, 0.25f), box("김민수", 0.13f, 0.19f, 0.25f), box("영업부", 0.215f, 0.26f, 0.25f),
        box("1002", 0.065f, 0.105f, 0.35f), box("이영희", 0.13f, 0.19f, 0.35f), box("총무부", 0.215f, 0.26f, 0.35f),
        box("file:///tmp/명단.html", 0.04f, 0.28f, 0.95f), box("1/1", 0.9f, 0.93f, 0.95f)},
       1.0f,
       {{"사번", "성명", "부서"}, {"1001", "김민수", "영업부"}, {"1002", "이영희", "총무부"}}},
      {"with one row laid across for each row keeping a gap the gap is not a column",
       {box("사번", 0.07f, 0.11f, 0.15f), box("성명", 0.14f, 0.18f, 0.15f), box("x", 0.5f, 0.55f, 0.15f),
        box("1001 김민수", 0.07f, 0.18f, 0.25f), box("y", 0.5f, 0.55f, 0.25f)},
       1.0f, {{"사번 성명", "x"}, {"1001 김민수", "y"}}},
      {"letter-spaced header words over one column stay one column",
       {box("성", 0.1f, 0.12f, 0.1f), box("명", 0.16f, 0.18f, 0.1f), box("부서", 0.3f, 0.34f, 0.1f),
        box("김민수", 0.1f, 0.18f, 0.2f), box("영업부", 0.3f, 0.34f, 0.2f), box("이영희", 0.1f, 0.18f, 0.3f),
        box("총무부", 0.3f, 0.34f, 0.3f)},
       1.0f, {{"성 명", "부서"}, {"김민수", "영업부"}, {"이영희", "총무부"}}},
      // The box without a left edge makes a span of its own, which no cell overlaps.
      {"a column without text in any row is removed",
       {box("a", 0.1f, 0.2f, 0.1f), box("b", nan, 0.05f, 0.3f)}, 1.0f, {{"a"}, {"b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_table_grid(c.boxes, c.aspect), c.expected);
  }
}

TEST(RepairColumnMarks, MendsLetterOAmongNumbersAndZeroAmongMarks) {
  const struct {
    const char* name;
    TableRows rows;
    TableRows expected;
  } cases[] = {
      {"O among amounts becomes 0",
       {{"금액"}, {"1,200"}, {"O"}, {"3,400"}, {"5,000"}},
       {{"금액"}, {"1,200"}, {"0"}, {"3,400"}, {"5,000"}}},
      {"0 among attendance marks becomes O",
       {{"출석"}, {"○"}, {"0"}, {"×"}, {"○"}},
       {{"출석"}, {"○"}, {"O"}, {"×"}, {"○"}}},
      {"a column of only zeros stays", {{"점수"}, {"0"}, {"0"}, {"0"}}, {{"점수"}, {"0"}, {"0"}, {"0"}}},
      // Zeros alone are no numbers to mend by; with an O among them they are marks.
      {"zeros with an O are marks", {{"h"}, {"0"}, {"O"}, {"0"}}, {{"h"}, {"O"}, {"O"}, {"O"}}},
      {"as many O as numbers stay", {{"h"}, {"1,200"}, {"O"}, {"o"}, {"5,000"}}, {{"h"}, {"1,200"}, {"O"}, {"o"}, {"5,000"}}},
      {"a header that is a zero is mended with the marks",
       {{"0", "x"}, {"○", "y"}, {"×", "z"}},
       {{"O", "x"}, {"○", "y"}, {"×", "z"}}},
      {"one text below the first is not enough", {{"0"}, {""}, {"○"}}, {{"0"}, {""}, {"○"}}},
      {"blanks are passed over and kept", {{"h"}, {" 12 "}, {" O "}, {""}, {"30"}}, {{"h"}, {" 12 "}, {"0"}, {""}, {"30"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableRows rows = c.rows;
    repair_column_marks(rows);
    EXPECT_EQ(rows, c.expected);
  }
}

TEST(ColumnTexts, GiveTrimmedNonEmptyCellsSkippingShortRows) {
  const TableRows rows{{"head", " a "}, {"x"}, {"y", "  "}, {"z", "b"}};
  EXPECT_EQ(column_texts(rows, 1), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(column_body_texts(rows, 1), (std::vector<std::string_view>{"b"}));
  EXPECT_EQ(column_body_texts(rows, 0), (std::vector<std::string_view>{"x", "y", "z"}));
  EXPECT_TRUE(column_body_texts({}, 0).empty());
}

}  // namespace
}  // namespace velmora::table
