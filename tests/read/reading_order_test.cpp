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

OcrLine ocr_line(std::string text, float x1, float y1, float x2, float y2) {
  return OcrLine{std::move(text), 0.9f, x1, y1, x2, y2};
}

TEST(ReadingOrder, PiecesRowsAndVisualLines) {
  // Aspect 1 and rows 0.1 high: horizontal gaps are measured in row heights directly.
  const struct {
    const char* name;
    std::vector<OcrLine> lines;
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

TEST(ReadingOrder, NotANumberSortsToAnEndInsteadOfBreakingTheOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<OcrLine> lines = {ocr_line("셋", 0.1f, 0.7f, 0.3f, 0.8f), ocr_line("깨짐", 0.1f, nan, 0.3f, nan),
                                      ocr_line("하나", 0.1f, 0.1f, 0.3f, 0.2f), ocr_line("둘", 0.1f, 0.4f, 0.3f, 0.5f)};
  EXPECT_EQ(read::ocr_lines_to_reading_text(lines, 1.0f), (Paragraphs{"하나", "둘", "셋", "깨짐"}));
}

}  // namespace
}  // namespace velmora
