/*
 * Checks `rejoin_wrapped_lines`, which takes text lines with their positions and puts the wrapped
 * rest of a row back at that row's end. The tests build lines with `at`, run the function and
 * compare either the rows, flattened to one string by `rows_of`, or the order of the returned
 * list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "extract/extract.hpp"

namespace velmora::extract {
namespace {

using records::OcrLine;

// A line of text-layer height 0.01 centred at `yc`.
OcrLine at(std::string text, float x1, float x2, float yc) { return {std::move(text), 1.0f, x1, yc - 0.005f, x2, yc + 0.005f}; }

// The lines as rows (by their top, cells left to right joined by " | "), rows by " / ".
std::string rows_of(const std::vector<OcrLine>& lines) {
  // Rows are grouped by exact float equality of the top edge, which works because cells of one row
  // are built from the same `yc`. A moved line must therefore take over the exact top of its new
  // row, or it would show as a row of its own.
  std::map<float, std::vector<const OcrLine*>> rows;
  for (const OcrLine& l : lines) rows[l.y1].push_back(&l);
  std::string out;
  for (auto& [y, row] : rows) {
    // The order comes from the left edges alone. A value moved from x 0.12 is expected behind a
    // label at 0.85, so its x has to change along with its height.
    std::sort(row.begin(), row.end(), [](const OcrLine* a, const OcrLine* b) { return a->x1 < b->x1; });
    if (!out.empty()) out += " / ";
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? " | " : "") + row[i]->text;
  }
  return out;
}

TEST(RejoinWrappedLines, TheRestOfAWrappedLineGoesBackOnIt) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    const char* rows;
  };
  // In the joined cases the upper row's last cell ends at 0.88 or beyond, and only the first cell
  // below moves up. A value after a label stays a cell of its own, while a cut number or a company
  // form is merged into one text. Distance counts: "3,320" joins from 0.20 to 0.214 but not to
  // 0.24.
  const Case cases[] = {
      {"a name label at the line's end",
       {at("등록번호", 0.62f, 0.68f, 0.10f), at("상호", 0.85f, 0.88f, 0.10f), at("㈜청솔전자", 0.12f, 0.20f, 0.115f),
        at("성명 정새봄", 0.28f, 0.35f, 0.115f)},
       "등록번호 | 상호 | ㈜청솔전자 / 성명 정새봄"},
      {"an amount label at the line's end", {at("공급가액", 0.40f, 0.45f, 0.20f), at("세액", 0.89f, 0.92f, 0.20f), at("3,320", 0.09f, 0.12f, 0.214f)},
       "공급가액 | 세액 | 3,320"},
      {"a number cut after a hyphen", {at("승인번호", 0.61f, 0.67f, 0.10f), at("20230729-10000000-", 0.80f, 0.93f, 0.10f), at("67190101", 0.06f, 0.12f, 0.113f)},
       "승인번호 | 20230729-10000000-67190101"},
      {"a company form alone", {at("상호", 0.62f, 0.65f, 0.15f), at("주식회사", 0.85f, 0.91f, 0.15f), at("한빛종합상사", 0.06f, 0.15f, 0.164f), at("성명", 0.28f, 0.31f, 0.164f)},
       "상호 | 주식회사 한빛종합상사 / 성명"},
      {"a bracketed company form takes no blank", {at("상호", 0.70f, 0.73f, 0.15f), at("(주)", 0.89f, 0.92f, 0.15f), at("소나무전자", 0.06f, 0.13f, 0.164f)},
       "상호 | (주)소나무전자"},
      // What stays as it is.
      {"values under their labels", {at("공급가액", 0.06f, 0.12f, 0.17f), at("세액", 0.26f, 0.29f, 0.17f), at("합계금액", 0.46f, 0.53f, 0.17f),
        at("85,000", 0.06f, 0.12f, 0.184f), at("8,500", 0.26f, 0.30f, 0.184f), at("93,500", 0.46f, 0.52f, 0.184f)},
       "공급가액 | 세액 | 합계금액 / 85,000 | 8,500 | 93,500"},
      {"the next row is another row of the form", {at("상호", 0.85f, 0.88f, 0.10f), at("사업장", 0.06f, 0.10f, 0.115f)}, "상호 / 사업장"},
      {"an amount label with words after the wrap", {at("세액", 0.89f, 0.92f, 0.20f), at("이 금액을", 0.09f, 0.15f, 0.214f)}, "세액 / 이 금액을"},
      {"the next row too far below", {at("세액", 0.89f, 0.92f, 0.20f), at("3,320", 0.09f, 0.12f, 0.24f)}, "세액 / 3,320"},
      {"a hyphen after a name", {at("담당-", 0.85f, 0.88f, 0.10f), at("67190101", 0.06f, 0.12f, 0.113f)}, "담당- / 67190101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows_of(rejoin_wrapped_lines(c.lines)), c.rows);
  }
}

// The moved value is last in the input and must come out second. `rows_of` sorts by position and
// so could not show a wrong order in the list, which is why the texts are compared directly.
TEST(RejoinWrappedLines, AMovedValueFollowsItsLabelInReadingOrder) {
  const std::vector<OcrLine> lines = {at("상호", 0.85f, 0.88f, 0.10f), at("사업장", 0.06f, 0.10f, 0.13f),
                                      at("다온상사", 0.12f, 0.20f, 0.115f)};
  std::vector<std::string> texts;
  for (const OcrLine& l : rejoin_wrapped_lines(lines)) texts.push_back(l.text);
  // The extra parentheses keep the commas in the braces from being taken as separate macro
  // arguments.
  EXPECT_EQ(texts, (std::vector<std::string>{"상호", "다온상사", "사업장"}));
}

}  // namespace
}  // namespace velmora::extract
