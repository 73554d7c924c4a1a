/*
 * Builds small documents from paragraph specs, writes them out as HWPX and as binary HWP, then
 * runs them through parse, chunk and tables. The central check is agreement: the same paragraphs
 * have to give equal chunks and equal tables whichever form they were read from, and the HWPX
 * reading is also compared with values written out by hand. The other tests pin down how headings
 * form paths, where a token limit closes a chunk, and which message a failed parse returns.
 */
#include <gtest/gtest.h>

#include "hwp/hwp.hpp"
#include "support/structured_docs.hpp"

namespace velmora::hwp {
namespace {

using testing::CellSpec;
using testing::heading;
using testing::ParaSpec;
using testing::table_para;
using testing::TableSpec;
using testing::texts;

using Bytes = std::vector<std::uint8_t>;

// The document in every form the readers take.
std::vector<std::pair<std::string, Bytes>> both_formats(const std::vector<ParaSpec>& paras) {
  // The order matters to callers: entry 0, the HWPX form, serves as the reference the other two
  // are compared with. The strings are labels for SCOPED_TRACE.
  return {{"hwpx", testing::structured_hwpx(paras)},
          {"hwp compressed", testing::structured_hwp(paras, true)},
          {"hwp plain", testing::structured_hwp(paras, false)}};
}

// A fatal ASSERT cannot be used in a function that returns a value, so a failed parse is recorded
// with EXPECT and an empty document is handed back. The test then goes on and also fails on its
// own comparisons, instead of dereferencing an empty result.
HwpDocument parsed(const Bytes& bytes) {
  auto doc = parse(bytes);
  EXPECT_TRUE(doc) << (doc ? "" : doc.error());
  return doc ? std::move(*doc) : HwpDocument{};
}

std::vector<ParaSpec> report() {
  // This table sits inside a cell of the next one. It is not expected as a table of its own, only
  // as two more lines in the outer cell's text.
  TableSpec inner{1, 2, std::nullopt, {CellSpec{0, 0, 1, 1, texts({"안쪽1"})}, CellSpec{0, 1, 1, 1, texts({"안쪽2"})}}};
  // Seven cells fill the 3 × 3 grid: five of one square, "서울" over rows 1 and 2, and the empty
  // last one over columns 1 and 2 of row 2. The positions under a span have no spec of their own.
  TableSpec sales{3, 3, texts({"표 1. 지점별 매출"}),
                  {CellSpec{0, 0, 1, 1, texts({"지점"}), true}, CellSpec{0, 1, 1, 1, texts({"1분기"}), true},
                   CellSpec{0, 2, 1, 1, texts({"비고"}), true}, CellSpec{1, 0, 2, 1, texts({"서울"})},
                   CellSpec{1, 1, 1, 1, texts({"100", "(추정)"})},
                   CellSpec{1, 2, 1, 1, {ParaSpec{"참고", 0, std::make_shared<TableSpec>(inner)}}},
                   CellSpec{2, 1, 1, 2, texts({""})}}};
  // The paragraph of blanks must vanish: the first expected chunk holds one sentence and no trace
  // of it.
  return {heading(1, "1. 개요"),
          ParaSpec{"이 보고서는 지점별 매출을 정리한다."},
          ParaSpec{"   "},
          heading(2, "1.1 범위"),
          ParaSpec{"대상은 세 지점이다."},
          table_para(sales, "아래 표와 같다."),
          heading(1, "2. 결론"),
          ParaSpec{"매출이 늘었다."}};
}

TEST(HwpStructure, BothFormatsGiveTheSameChunksAndTables) {
  const auto forms = both_formats(report());
  const HwpDocument first = parsed(forms[0].second);
  const std::vector<HwpChunk> expected_chunks = chunk(first, 512);
  for (const auto& [name, bytes] : forms) {
    SCOPED_TRACE(name);
    const HwpDocument doc = parsed(bytes);
    EXPECT_EQ(chunk(doc, 512), expected_chunks);
    // The table's text alone has 27 wide characters, so at 20 tokens it cannot fit in one chunk.
    // This compares the forms on the path for oversized tables, which 512 does not reach.
    EXPECT_EQ(chunk(doc, 20), chunk(first, 20));
    EXPECT_EQ(tables(doc), tables(first));
  }

  // Fatal, because the next line indexes the result. One table, not two, shows that the nested one
  // is not listed separately.
  ASSERT_EQ(tables(first).size(), 1u);
  const HwpTable& table = tables(first)[0];
  EXPECT_EQ(table.rows, 3);
  EXPECT_EQ(table.columns, 3);
  EXPECT_EQ(table.caption, "표 1. 지점별 매출");
  ASSERT_EQ(table.cells.size(), 7u);
  // Paragraphs of a cell are joined by line breaks here. In the written table below, the same
  // break turns into a space.
  EXPECT_EQ(table.cells[4].text, "100\n(추정)");
  EXPECT_EQ(table.cells[5].text, "참고\n안쪽1\n안쪽2");
  EXPECT_EQ(table.cells[6].column_span, 2);

  // Positions under a span stay in the row as empty cells, which keeps three columns per line: the
  // last row starts empty under "서울" and ends empty under the 1×2 cell.
  const std::string table_text =
      "[표] 표 1. 지점별 매출\n| 지점 | 1분기 | 비고 |\n| --- | --- | --- |\n"
      "| 서울 [병합 2×1] | 100 (추정) | 참고 안쪽1 안쪽2 |\n|  | [병합 1×2] |  |";
  // Fields run text, heading path, kind, tokens, number of tables. A heading closes the chunk
  // before it, and "2. 결론" at level 1 also drops "1.1 범위" from the path. Heading text appears in
  // the path, not in the chunk's text.
  const std::vector<HwpChunk> want = {
      {"이 보고서는 지점별 매출을 정리한다.", {"1. 개요"}, "text", token_estimate("이 보고서는 지점별 매출을 정리한다."), 0},
      {"대상은 세 지점이다.\n\n아래 표와 같다.\n\n" + table_text, {"1. 개요", "1.1 범위"}, "mixed",
       token_estimate("대상은 세 지점이다.\n\n아래 표와 같다.\n\n" + table_text), 1},
      {"매출이 늘었다.", {"2. 결론"}, "text", token_estimate("매출이 늘었다."), 0},
  };
  EXPECT_EQ(expected_chunks, want);
}

TEST(HwpStructure, HeadingPathsFollowOutlineLevels) {
  // Level 3 directly under level 1 leaves no gap in the path, and the level 2 heading after it
  // replaces it rather than nesting. The blanks around "라" are trimmed.
  const std::vector<ParaSpec> paras = {heading(1, "가"), ParaSpec{"a"}, heading(3, "가-다"), ParaSpec{"b"},
                                       heading(2, "가-나"), ParaSpec{"c"}, heading(1, " 라 "), ParaSpec{"d"},
                                       heading(2, "  "), ParaSpec{"e"}};
  for (const auto& [name, bytes] : both_formats(paras)) {
    SCOPED_TRACE(name);
    std::vector<std::vector<std::string>> paths;
    std::vector<std::string> chunk_texts;
    for (const HwpChunk& c : chunk(parsed(bytes), 512)) {
      paths.push_back(c.heading_path);
      chunk_texts.push_back(c.text);
    }
    EXPECT_EQ(paths, (std::vector<std::vector<std::string>>{{"가"}, {"가", "가-다"}, {"가", "가-나"}, {"라"}}));
    // A blank heading is ignored, so "e" joins "d".
    EXPECT_EQ(chunk_texts, (std::vector<std::string>{"a", "b", "c", "d\n\ne"}));
  }
}

TEST(HwpStructure, ChunksCloseAtTheLimitAndTablesThatDoNotFitStandAlone) {
  TableSpec table{2, 1, std::nullopt, {CellSpec{0, 0, 1, 1, texts({"항목"})}, CellSpec{1, 0, 1, 1, texts({"값"})}}};
  // The table's text "| 항목 |\n| --- |\n| 값 |" is 3 wide characters and 9 others: 6 tokens.
  const std::vector<ParaSpec> paras = {ParaSpec{"가나다라마바사"}, ParaSpec{"아자"}, table_para(table), ParaSpec{"차"}};
  const HwpDocument doc = parsed(testing::structured_hwpx(paras));
  // Reduces a chunk to kind:tokens:tables. The pieces count 7, 2, 6 and 1 tokens, and the blank
  // lines joining them cost nothing, so sums can be checked by hand: 2 + 6 gives 8, and all four
  // give 16.
  const auto summary = [](const std::vector<HwpChunk>& chunks) {
    std::vector<std::string> out;
    for (const HwpChunk& c : chunks) out.push_back(c.kind + ":" + std::to_string(c.tokens) + ":" + std::to_string(c.tables));
    return out;
  };
  // 8: the first paragraph (7) cannot take "아자" (2); "아자" and the table make 8, a mixed chunk.
  EXPECT_EQ(summary(chunk(doc, 8)), (std::vector<std::string>{"text:7:0", "mixed:8:1", "text:1:0"}));
  // 6: a paragraph over the limit stands alone and whole; the table does not fit after "아자".
  EXPECT_EQ(summary(chunk(doc, 6)), (std::vector<std::string>{"text:7:0", "text:2:0", "table:6:1", "text:1:0"}));
  // 100: everything in one mixed chunk.
  EXPECT_EQ(summary(chunk(doc, 100)), (std::vector<std::string>{"mixed:16:1"}));
}

TEST(HwpStructure, ParseFailuresGiveTheReadersTexts) {
  // Bytes with no known container signature fail as "not an HWP document".
  const Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'o', 'c'};
  const auto failed = parse(junk);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "한글(HWP) 문서가 아니거나 망가졌어요");
  // A valid zip with the right mimetype gets past that check and fails later, for want of a
  // section, so the two messages tell the stages apart.
  const Bytes zip = testing::write_zip({{.name = "mimetype", .data = "application/hwp+zip"}});
  const auto no_section = parse(zip);
  ASSERT_FALSE(no_section);
  EXPECT_EQ(no_section.error(), "한글 문서 본문(section)을 찾지 못했어요");
}

}  // namespace
}  // namespace velmora::hwp
