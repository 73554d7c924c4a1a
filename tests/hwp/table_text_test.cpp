/*
 * Checks the two text rules that chunking rests on: the token estimate of a string, and the way a
 * table is written as lines of text. Tables are built directly as HwpTable values, with no
 * document behind them, so spans, header marks and declared sizes can take shapes a normal file
 * would rarely have. The first table test uses a limit large enough for a single part, and the
 * second lowers the limit to see the table split.
 */
#include <gtest/gtest.h>

#include "hwp/hwp.hpp"

namespace velmora::hwp {
namespace {

// HwpCell keeps the header flag last; here it comes before the spans, so most calls can leave out
// the spans and name only position and text.
HwpCell cell(std::uint16_t row, std::uint16_t column, std::string text, bool header = false, std::uint16_t row_span = 1,
             std::uint16_t column_span = 1) {
  return HwpCell{row, column, row_span, column_span, std::move(text), header};
}

// The rest is summed over the whole string and rounded up once. "가나다 abcde" gives 3 wide plus 5
// others, 5 / 4 rounded up to 2, so 5. In "ab 가 c" the three others are counted together as 1, not
// as two separate runs.
TEST(TokenEstimate, CountsWideCharactersOneEachAndTheRestByFours) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"example", "가나다 abcde", 5},
      {"empty", "", 0},
      {"four others make one", "abcd", 1},
      {"others are counted together", "ab 가 c", 2},
      {"white space counts nothing", " \t\n\u3000\u00A0", 0},
      {"jamo, kana, compatibility jamo", "\u1100\u3042\u3131", 3},
      {"ideographs and halfwidth forms", "漢字\uF900\uFF71", 4},
      {"outside the ranges", "\u00E9\U0001F600", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(token_estimate(c.text), c.expected);
  }
}

TEST(TableTexts, WriteCaptionHeaderSeparatorAndCleanedCells) {
  struct Case {
    const char* name;
    HwpTable table;
    std::string expected;
  };
  // The separator follows the last marked header row, or the first row if none is marked. The
  // declared 65535 × 3 is 196605 positions, under the 200000 bound, so it is still written as a
  // grid, cut down to the rows and column its cells use; 1000 × 201 is 201000 and falls back to
  // one line per cell. In that fallback a "|" is not escaped, as "다|라" shows.
  const Case cases[] = {
      {"caption, escapes, line breaks, merged cell without text",
       HwpTable{3, 2, " 매출\n현황 ",
                {cell(0, 0, "지점", true), cell(0, 1, "금액", true), cell(1, 0, "서울\r\n본점"), cell(1, 1, " a|b "),
                 cell(2, 0, "  ", false, 1, 2)}},
       "[표] 매출 현황\n| 지점 | 금액 |\n| --- | --- |\n| 서울 본점 | a\\|b |\n| [병합 1×2] |  |"},
      {"merged cell with text, no caption, first row is header though unmarked",
       HwpTable{3, 2, std::nullopt,
                {cell(0, 0, "구분"), cell(0, 1, "값"), cell(1, 0, "합계", false, 2, 1), cell(1, 1, "1"), cell(2, 1, "2")}},
       "| 구분 | 값 |\n| --- | --- |\n| 합계 [병합 2×1] | 1 |\n|  | 2 |"},
      {"two marked header rows, cells written in column order",
       HwpTable{3, 2, "",
                {cell(0, 1, "B", true), cell(0, 0, "A", true), cell(1, 0, "a", true), cell(1, 1, "b", true),
                 cell(2, 0, "x"), cell(2, 1, "y")}},
       "| A | B |\n| a | b |\n| --- | --- |\n| x | y |"},
      {"rows where no cell starts are left out",
       HwpTable{4, 2, std::nullopt,
                {cell(0, 0, "h"), cell(0, 1, "i"), cell(1, 0, "x", false, 2, 2), cell(3, 0, "w"), cell(3, 1, "v")}},
       "| h | i |\n| --- | --- |\n| x [병합 2×2] |  |\n| w | v |"},
      {"a header of two rows under merged cells: every line as wide as the separator",
       HwpTable{3, 4, std::nullopt,
                {cell(0, 0, "구분", true, 2, 1), cell(0, 1, "인적 사항", true, 1, 2), cell(0, 3, "비고", true, 2, 1),
                 cell(1, 1, "성명", true), cell(1, 2, "연락처", true), cell(2, 0, "1"), cell(2, 1, "한지수"),
                 cell(2, 2, "010-5555-1212"), cell(2, 3, "")}},
       "| 구분 [병합 2×1] | 인적 사항 [병합 1×2] |  | 비고 [병합 2×1] |\n|  | 성명 | 연락처 |  |\n"
       "| --- | --- | --- | --- |\n| 1 | 한지수 | 010-5555-1212 |  |"},
      {"a declared size far beyond the cells is not written out",
       HwpTable{65535, 3, std::nullopt, {cell(0, 0, "a"), cell(1, 0, "b")}},
       "| a |\n| --- |\n| b |"},
      {"no rows: one line per cell",
       HwpTable{0, 3, "목록", {cell(0, 0, "가\n나"), cell(1, 2, "다|라")}},
       "[표] 목록\n(0, 0) 가 나\n(1, 2) 다|라"},
      {"more than 200000 cells: one line per cell",
       HwpTable{1000, 201, std::nullopt, {cell(0, 0, "첫"), cell(999, 200, "끝")}},
       "(0, 0) 첫\n(999, 200) 끝"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 512 tokens is more than these cases need, so a second part would mean a wrong split. The
    // size check is fatal because texts[0] is read next.
    const std::vector<std::string> texts = table_texts(c.table, 512);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], c.expected);
  }
}

TEST(TableTexts, SplitTablesRepeatCaptionHeaderAndSeparator) {
  // Neither cell is marked as header, so row 0 acts as one and is repeated in each part.
  HwpTable table{4, 2, "명단", {cell(0, 0, "이름"), cell(0, 1, "부서")}};
  const char* names[] = {"김철수", "이영희", "박민수"};
  for (std::uint16_t r = 1; r <= 3; ++r) {
    // Row 0 is the header, hence names[r - 1]: row 1 takes "김철수".
    table.cells.push_back(cell(r, 0, names[r - 1]));
    table.cells.push_back(cell(r, 1, "영업"));
  }
  // The leading lines and two rows come to 22 tokens (17 wide characters, 20 others); a third passes it.
  EXPECT_EQ(table_texts(table, 22),
            (std::vector<std::string>{"[표] 명단\n| 이름 | 부서 |\n| --- | --- |\n| 김철수 | 영업 |\n| 이영희 | 영업 |",
                                      "[표] 명단\n| 이름 | 부서 |\n| --- | --- |\n| 박민수 | 영업 |"}));
  // A limit below the leading lines still gives one row per part.
  const std::vector<std::string> tight = table_texts(table, 1);
  // The leading lines alone cost 11 tokens (7 wide, 14 others), already over the limit of 1. Each
  // of the three rows still gets out, one to a part.
  ASSERT_EQ(tight.size(), 3u);
  EXPECT_EQ(tight[2], "[표] 명단\n| 이름 | 부서 |\n| --- | --- |\n| 박민수 | 영업 |");
  // The whole table is 22 wide characters and 23 others, 28 tokens, so it stays in one piece.
  EXPECT_EQ(table_texts(table, 1000).size(), 1u);
}

}  // namespace
}  // namespace velmora::hwp
