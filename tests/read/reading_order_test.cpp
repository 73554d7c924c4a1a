// OCR lines in reading order: pieces joined into rows, rows grouped into visual lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "read/read.hpp"

namespace velmora {
namespace {

using records::OcrLine;
using Paragraphs = std::vector<std::string>;

// Fixes the second field at 0.9 so that cases differ only in text and box. The corners are left,
// top, right, bottom, with y growing downwards.
OcrLine ocr_line(std::string text, float x1, float y1, float x2, float y2) {
  return OcrLine{std::move(text), 0.9f, x1, y1, x2, y2};
}

// Pins the horizontal thresholds and the vertical grouping. Boxes ending at 0.3 and starting at
// 0.35 leave 0.05, half a height, so they stay one row and gain a blank; a start at 0.5 leaves two
// heights and makes two rows. In the shared-line case the centres lie at 0.13 and 0.15, a fifth of
// a height apart, and the right-hand box is given first, so its place in the result must come from
// x and not from input order.
TEST(ReadingOrder, PiecesRowsAndVisualLines) {
  // Aspect 1 and rows 0.1 high: horizontal gaps are measured in row heights directly.
  const struct {
    const char* name;
    std::vector<OcrLine> lines;
    // One string for each visual line, top to bottom, with " | " between the rows of a line. A row
    // of blanks leaves no empty string behind.
    Paragraphs expected;
  } cases[] = {
      {"two pieces touching become one word", {ocr_line("주민", 0.1f, 0.1f, 0.3f, 0.2f), ocr_line("등록", 0.3f, 0.1f, 0.5f, 0.2f)},
       {"주민등록"}},
      {"half a height apart: one row with a blank",
       {ocr_line("ABC", 0.1f, 0.1f, 0.3f, 0.2f), ocr_line("123", 0.35f, 0.1f, 0.55f, 0.2f)}, {"ABC 123"}},
      {"more than a height apart: two rows on one visual line",
       {ocr_line("ABC", 0.1f, 0.1f, 0.3f, 0.2f), ocr_line("123", 0.5f, 0.1f, 0.7f, 0.2f)}, {"ABC | 123"}},
      {"boxes that do not overlap but whose centres are close share a line",
       {ocr_line("오른쪽", 0.6f, 0.08f, 0.8f, 0.18f), ocr_line("왼쪽", 0.1f, 0.1f, 0.2f, 0.2f)}, {"왼쪽 | 오른쪽"}},
      {"rows far apart vertically are read top to bottom",
       {ocr_line("아래", 0.1f, 0.5f, 0.3f, 0.6f), ocr_line("위", 0.1f, 0.1f, 0.3f, 0.2f)}, {"위", "아래"}},
      {"rows of blanks are dropped",
       {ocr_line("   ", 0.1f, 0.1f, 0.3f, 0.2f), ocr_line("본문", 0.1f, 0.5f, 0.3f, 0.6f)}, {"본문"}},
      {"no lines", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read::ocr_lines_to_reading_text(c.lines, 1.0f), c.expected);
  }
}

// Lines 0.02 high, 0.025 apart within a cell; cells of a line side by side.
TEST(ReadingOrder, AValueWrappedInItsTableCellIsReadWhole) {
  // Wrapped pieces join without a blank, and their line is found from the height of the whole
  // cell. The two-line name covers 0.1 to 0.145, so its middle, 0.1225, is the centre of the
  // neighbours at 0.1125 to 0.1325. Over three lines the cell covers 0.1 to 0.17 with its middle
  // at 0.135, the centre of the second line, and "92041", "7-2345" and "671" give
  // "920417-2345671".
  const struct {
    const char* name;
    std::vector<OcrLine> lines;
    // Some cases must not join. "3-1" ends at 0.33 while a later cell of its column reaches 0.4,
    // so "456" had room beside it and stays a line of its own. In the too-far case the second
    // column has boxes 0.014 high with 0.016 between them, more than their own height.
    Paragraphs expected;
  } cases[] = {
      {"a number broken after its hyphen in a full cell",
       {ocr_line("1", 0.1f, 0.1f, 0.12f, 0.12f), ocr_line("850314-", 0.3f, 0.1f, 0.4f, 0.12f),
        ocr_line("홍길동", 0.5f, 0.1f, 0.56f, 0.12f), ocr_line("1234567", 0.3f, 0.125f, 0.39f, 0.145f)},
       {"1 | 850314-1234567 | 홍길동"}},
      {"a name broken between its syllables, the cells beside it centred on the cell's middle",
       {ocr_line("남궁", 0.3f, 0.1f, 0.34f, 0.12f), ocr_line("1", 0.1f, 0.1125f, 0.12f, 0.1325f),
        ocr_line("인사팀", 0.5f, 0.1125f, 0.56f, 0.1325f), ocr_line("예린", 0.3f, 0.125f, 0.34f, 0.145f)},
       {"1 | 남궁예린 | 인사팀"}},
      {"the next row of a table is its own",
       {ocr_line("김철수", 0.1f, 0.1f, 0.16f, 0.12f), ocr_line("010-1234-5678", 0.3f, 0.1f, 0.45f, 0.12f),
        ocr_line("이영희", 0.1f, 0.125f, 0.16f, 0.145f), ocr_line("010-9876-5432", 0.3f, 0.125f, 0.45f, 0.145f)},
       {"김철수 | 010-1234-5678", "이영희 | 010-9876-5432"}},
      {"a header over a wider value and an empty cell",
       {ocr_line("성명", 0.1f, 0.1f, 0.14f, 0.12f), ocr_line("연락처", 0.3f, 0.1f, 0.36f, 0.12f),
        ocr_line("비고", 0.5f, 0.1f, 0.54f, 0.12f), ocr_line("김민수", 0.1f, 0.125f, 0.16f, 0.145f),
        ocr_line("010-1111-2222", 0.3f, 0.125f, 0.45f, 0.145f)},
       {"성명 | 연락처 | 비고", "김민수 | 010-1111-2222"}},
      {"a line that had room for the next character",
       {ocr_line("가", 0.1f, 0.1f, 0.12f, 0.12f), ocr_line("3-1", 0.3f, 0.1f, 0.33f, 0.12f),
        ocr_line("나나나나", 0.5f, 0.1f, 0.58f, 0.12f), ocr_line("456", 0.3f, 0.125f, 0.33f, 0.145f),
        ocr_line("다", 0.1f, 0.3f, 0.12f, 0.32f), ocr_line("123456789", 0.3f, 0.3f, 0.4f, 0.32f)},
       {"가 | 3-1 | 나나나나", "456", "다 | 123456789"}},
      {"the next row of a table whose row above a reader gave in more pieces",
       {ocr_line("나윤슬", 0.1f, 0.1f, 0.16f, 0.12f), ocr_line("010-5517-2083", 0.3f, 0.1f, 0.45f, 0.12f),
        ocr_line("서울특별시 마포구", 0.5f, 0.1f, 0.66f, 0.12f), ocr_line("월드컵로 212", 0.7f, 0.1f, 0.8f, 0.12f),
        ocr_line("모재희", 0.1f, 0.125f, 0.16f, 0.145f), ocr_line("010-8824-3301", 0.3f, 0.125f, 0.45f, 0.145f),
        ocr_line("부산광역시 수영구 광안해변로 100", 0.5f, 0.125f, 0.8f, 0.145f)},
       {"나윤슬 | 010-5517-2083 | 서울특별시 마포구 | 월드컵로 212", "모재희 | 010-8824-3301 | 부산광역시 수영구 광안해변로 100"}},
      {"the next row of a table, one of its cells too far under the row above to be its rest",
       {ocr_line("나윤슬", 0.1f, 0.1f, 0.16f, 0.12f), ocr_line("010-5517-2083", 0.3f, 0.103f, 0.45f, 0.117f),
        ocr_line("모재희", 0.1f, 0.13f, 0.16f, 0.15f), ocr_line("010-8824-3301", 0.3f, 0.133f, 0.45f, 0.147f)},
       {"나윤슬 | 010-5517-2083", "모재희 | 010-8824-3301"}},
      {"cells wrapped over three lines around the cells of a row centred on its height",
       {ocr_line("92041", 0.3f, 0.1f, 0.35f, 0.12f), ocr_line("010-48", 0.4f, 0.1f, 0.46f, 0.12f),
        ocr_line("1", 0.1f, 0.125f, 0.11f, 0.145f), ocr_line("남궁예린", 0.15f, 0.125f, 0.23f, 0.145f),
        ocr_line("7-2345", 0.3f, 0.125f, 0.36f, 0.145f), ocr_line("21-739", 0.4f, 0.125f, 0.46f, 0.145f),
        ocr_line("인사팀", 0.5f, 0.125f, 0.56f, 0.145f), ocr_line("671", 0.3f, 0.15f, 0.33f, 0.17f),
        ocr_line("5", 0.4f, 0.15f, 0.41f, 0.17f)},
       {"1 | 남궁예린 | 920417-2345671 | 010-4821-7395 | 인사팀"}},
      {"a header row whose wrapped cells all wrap into the same two lines, the others centred between",
       {ocr_line("번", 0.1f, 0.1f, 0.12f, 0.12f), ocr_line("주민등", 0.3f, 0.1f, 0.36f, 0.12f),
        ocr_line("성명", 0.2f, 0.1125f, 0.24f, 0.1325f), ocr_line("휴대폰", 0.45f, 0.1125f, 0.51f, 0.1325f),
        ocr_line("부서", 0.6f, 0.1125f, 0.64f, 0.1325f), ocr_line("호", 0.1f, 0.125f, 0.12f, 0.145f),
        ocr_line("록번호", 0.3f, 0.125f, 0.36f, 0.145f)},
       {"번호 | 성명 | 주민등록번호 | 휴대폰 | 부서"}},
      {"two rows beside cells merged over both",
       {ocr_line("총무팀", 0.1f, 0.1f, 0.16f, 0.12f), ocr_line("승진", 0.3f, 0.1f, 0.34f, 0.12f),
        ocr_line("홍길동", 0.5f, 0.1125f, 0.56f, 0.1325f), ocr_line("겸직", 0.7f, 0.1125f, 0.74f, 0.1325f),
        ocr_line("총무팀", 0.1f, 0.125f, 0.16f, 0.145f), ocr_line("승진", 0.3f, 0.125f, 0.34f, 0.145f)},
       {"총무팀 | 승진", "홍길동 | 겸직", "총무팀 | 승진"}},
      {"a list of one column",
       {ocr_line("김민", 0.1f, 0.1f, 0.14f, 0.12f), ocr_line("수", 0.1f, 0.125f, 0.12f, 0.145f)}, {"김민", "수"}},
  };
  // The merged-cell case uses the same tops as the wrapped header, 0.1, 0.1125 and 0.125, yet
  // expects three lines, so a rule looking at tops alone cannot satisfy both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read::ocr_lines_to_reading_text(c.lines, 1.0f), c.expected);
  }
}

// Comparing NaN with a number is false both ways, so a plain less-than makes it equivalent to all
// of them. That is no strict weak ordering, and std::sort has undefined behaviour without one.
TEST(ReadingOrder, NotANumberSortsToAnEndInsteadOfBreakingTheOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaN line stands second and the others are out of order, so neither keeping the input order
  // nor sorting only part of the list gives the expected result.
  const std::vector<OcrLine> lines = {ocr_line("셋", 0.1f, 0.7f, 0.3f, 0.8f), ocr_line("깨짐", 0.1f, nan, 0.3f, nan),
                                      ocr_line("하나", 0.1f, 0.1f, 0.3f, 0.2f), ocr_line("둘", 0.1f, 0.4f, 0.3f, 0.5f)};
  EXPECT_EQ(read::ocr_lines_to_reading_text(lines, 1.0f), (Paragraphs{"하나", "둘", "셋", "깨짐"}));
}

}  // namespace
}  // namespace velmora
