// The column and label rules over tables given cell by cell: what each shape of table hides, cut
// back into the paragraphs its cells came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pii/rules.hpp"
#include "util/text.hpp"

namespace velmora {
namespace {

// The texts of the findings, as "kind:text".
std::vector<std::string> found_texts(const std::vector<std::string>& paragraphs,
                                     const std::vector<pii::DocFinding>& findings) {
  // A finding's a and b count code points while the paragraphs hold UTF-8 bytes, so the paragraph
  // is decoded in full before it is cut. Cutting the bytes at those offsets would split Hangul:
  // 백승우 is 3 code points but 9 bytes.
  std::vector<std::string> out;
  for (const auto& f : findings) {
    std::u32string chars;
    // next_code_point moves pos on by itself, hence no increment here. Its result is dereferenced
    // without a check, so the test paragraphs have to decode.
    for (std::size_t pos = 0; pos < paragraphs[f.para].size();) {
      chars.push_back(*text::next_code_point(paragraphs[f.para], pos));
    }
    std::string value;
    for (std::size_t k = f.a; k < f.b; ++k) text::append_utf8(value, chars[k]);
    out.push_back(f.kind + ":" + value);
  }
  return out;
}

// One cell per paragraph, laid out as `rows`.
struct Grid {
  // A paragraph's index in this list is what a cell's piece refers to and what a finding gives
  // back as para.
  std::vector<std::string> paragraphs;
  pii::TableCells cells;
};

// Walks the rows left to right and gives each non-empty text its own paragraph. An empty string
// adds neither cell nor paragraph, but the column still counts: {"정다은", "휴직 중", ""} makes cells in
// columns 0 and 1 and leaves column 2 without one.
Grid grid_of(const std::vector<std::vector<std::string>>& rows) {
  Grid g;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].empty()) continue;  // a place another cell spans
      // The paragraph's index is the list's size before the text is pushed, so this line has to
      // come before the push; the other way round each cell would point one paragraph too far. The
      // piece spans the whole text in code points, so 성명 runs from 0 to 2.
      g.cells.push_back({r, c, {{g.paragraphs.size(), 0, text::code_point_count(rows[r][c])}}});
      g.paragraphs.push_back(rows[r][c]);
    }
  }
  return g;
}

TEST(TableSpans, HeaderAndLabelCellsMarkTheCellsTheyName) {
  struct Case {
    const char* shape;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> found;
  };
  // A header alone does not settle a column: under 담당 the team names give nothing while 한지민 does,
  // and under 성명 the placeholder 미정 gives nothing. The phone finding is 6120 alone, the middle
  // group of 010-6120-4471, as the default options take no more.
  const Case cases[] = {
      {"names under 성명", {{"성명", "부서"}, {"백승우", "인사팀"}, {"윤서진", "총무팀"}}, {"name:백승우", "name:윤서진"}},
      {"an account beside its label cell", {{"급여 계좌", "110-234-567890"}}, {"account:110-234-567890"}},
      {"a row whose later cells a merged cell covers", {{"성명", "연락처", "비고"}, {"정다은", "휴직 중", ""}},
       {"name:정다은"}},
      {"teams under a bare 담당 are no names", {{"구분", "담당"}, {"교육", "인사팀"}, {"점검", "총무팀"}}, {}},
      {"a full name under 담당", {{"구분", "담당"}, {"교육", "한지민"}}, {"name:한지민"}},
      {"placeholders under 성명", {{"성명", "비고"}, {"미정", "-"}, {"해당 없음", "-"}}, {}},
      {"a header cell after 성명 is no name", {{"성명", "발령 내용", "연락처"}, {"옥채원", "영업1팀 전보", "010-6120-4471"}},
       {"name:옥채원", "phone:6120"}},
      {"a name beside 성명 in a row of three", {{"성명", "함소율", "연락처"}}, {"name:함소율"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const Grid g = grid_of(c.rows);
    // The lists are compared whole, so an extra finding or one out of row order fails as surely as
    // a missing one.
    EXPECT_EQ(found_texts(g.paragraphs, pii::find_table_spans(g.paragraphs, {g.cells}, {})), c.found);
  }
}

// The lines of a PDF page or a picture, each its own paragraph with its cells joined by " | ", are
// read as the same lines joined in one chunk are.
TEST(TableSpans, PageLinesKeepTheirHeaderAsAChunkDoes) {
  // The sentence 이상입니다. has no cells and ends the table. The line after it looks like a row, yet
  // no longer stands under 성명, so 정다은 is not expected.
  const std::vector<std::string> lines = {"— 1쪽 —", "성명 | 연락처 | 부서", "백승우 | 010-3141-5926 | 인사팀",
                                          "윤서진 | 010-2718-2818 | 총무팀", "이상입니다.", "정다은 | 인사팀 | 휴직"};
  std::string chunk;
  for (const auto& l : lines) chunk += (chunk.empty() ? "" : "\n") + l;
  const std::vector<std::string> expected = {"name:백승우", "phone:3141", "name:윤서진", "phone:2718"};
  EXPECT_EQ(found_texts(lines, pii::find_rule_spans(lines, {})), expected);
  // Here every finding lies in paragraph 0, at offsets into the joined text. found_texts leaves
  // out the paragraph number, which lets one expected list serve both forms.
  EXPECT_EQ(found_texts({chunk}, pii::find_rule_spans({chunk}, {})), expected);
}

// A sheet's rows as the workbook reader gives them, under English and Korean headers.
TEST(TableSpans, SheetHeaderWordsMarkTheirColumns) {
  // The sheet's name in brackets opens each row and must stay out of the first column: the finding
  // is 안정은, not "[고객] 안정은". The number has lost its leading 0 and is taken whole because it stands
  // under Tel.
  const std::vector<std::string> rows = {"[고객] NAME | Tel | Email | 수령인", "[고객] 안정은 | 1012345678 | jo@ex.kr | 이동건"};
  EXPECT_EQ(found_texts(rows, pii::find_rule_spans(rows, {})),
            (std::vector<std::string>{"name:안정은", "phone:1012345678", "email:jo@ex.kr", "name:이동건"}));
}

TEST(TableSpans, DelimitedLinesAreTablesWhoseFirstLineIsTheHeader) {
  struct Case {
    const char* shape;
    std::vector<std::string> paragraphs;
    std::vector<std::string> found;
  };
  // Line ends and quotes stay outside the findings, and a blank line does not end a table. In the
  // last case the count of fields goes from two to three at 항목, so 이름 no longer heads the rows
  // below; the quoted "120,000" is one field, which keeps that row at three.
  const Case cases[] = {
      {"a quoted name and a blank line", {"이름,연락처\r", "백승우,010-3141-5926\r", "", "\"윤서진\",010-2718-2818"},
       {"name:백승우", "phone:3141", "name:윤서진", "phone:2718"}},
      {"lines of a chunk in one paragraph", {"이름,부서\n백승우,인사팀\n윤서진,총무팀"}, {"name:백승우", "name:윤서진"}},
      {"English headers of every kind", {"Name,Phone,E-mail,Address", "백승우,1012345678,sw.baek@example.com,수영로 309"},
       {"name:백승우", "phone:1012345678", "email:sw.baek@example.com", "address:수영로 309"}},
      {"a number the phone rule finds keeps its middle group", {"Mobile,Tel", "010-3141-5926,(02) 123-4567"},
       {"phone:3141", "phone:(02) 123-4567"}},
      {"headers of names", {"NAME,full_name,Customer Name,성함,수령인", "이하은,유지은,안정은,이동건,윤서진"},
       {"name:이하은", "name:유지은", "name:안정은", "name:이동건", "name:윤서진"}},
      {"another number of fields starts another table", {"이름,부서", "백승우,인사팀", "항목,금액,비고", "선지급,\"120,000\",완료"},
       {"name:백승우"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // The cells refer to paragraphs by index, so the tables must be built from the same list that
    // is searched next.
    const auto tables = pii::delimited_tables(c.paragraphs, ',');
    EXPECT_EQ(found_texts(c.paragraphs, pii::find_table_spans(c.paragraphs, tables, {})), c.found);
  }
}

}  // namespace
}  // namespace velmora
