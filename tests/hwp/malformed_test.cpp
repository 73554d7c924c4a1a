/*
 * Feeds hwp::parse and hwp::chunk tables and streams that break the rules of their format, and
 * checks that the result stays bounded and well-formed. Most cases describe a document once with
 * the structured builders and write it as both HWPX and HWP 5, so the two parsers must repair it
 * alike. One case skips parsing and hands chunk a document made in memory, to test the output
 * limit alone. The last uses random damage and expects nothing but a normal return, whether the
 * file is read or refused.
 */
#include <gtest/gtest.h>

#include <random>

#include "hwp/hwp.hpp"
#include "support/structured_docs.hpp"

namespace velmora::hwp {
namespace {

using testing::CellSpec;
using testing::ParaSpec;
using testing::table_para;
using testing::TableSpec;
using testing::texts;

using Bytes = std::vector<std::uint8_t>;

TEST(HwpMalformed, CellsOutsideAreDroppedAndSpansCutInBothFormats) {
  // In a 2 by 2 table, row 5 and column 9 lie outside and those cells vanish. A column span of 0
  // becomes 1, and the 3 by 7 span starting at (1, 1) is cut to 1 by 1, the room left there. Grid
  // places without a cell come out blank in the chunk.
  TableSpec table{2, 2, std::nullopt,
                  {CellSpec{0, 0, 1, 0, texts({"영 폭"})}, CellSpec{5, 0, 1, 1, texts({"밖"})},
                   CellSpec{0, 9, 1, 1, texts({"밖"})}, CellSpec{1, 1, 3, 7, texts({"넘침"})}}};
  const std::vector<ParaSpec> paras = {table_para(table)};
  const std::vector<HwpCell> expected = {HwpCell{0, 0, 1, 1, "영 폭", false}, HwpCell{1, 1, 1, 1, "넘침", false}};
  for (const Bytes& bytes : {testing::structured_hwpx(paras), testing::structured_hwp(paras)}) {
    const auto doc = parse(bytes);
    ASSERT_TRUE(doc);
    ASSERT_EQ(tables(*doc).size(), 1u);
    EXPECT_EQ(tables(*doc)[0].cells, expected);
    EXPECT_EQ(chunk(*doc, 512).at(0).text, "| 영 폭 |  |\n| --- | --- |\n|  | 넘침 |");
  }
}

TEST(HwpMalformed, CountsSaturateAt65535) {
  // The values pass 16 bits and some even 64: 18446744073709551616 is 2^64 and would wrap to 0,
  // and 70000 would become 4464 in 16 bits. Saturated instead, row 70000 turns into 65535, one
  // past the last row index 65534, so the second cell is dropped.
  const std::string cells =
      "<hp:tr><hp:tc><hp:subList>" + testing::hwpx_text_para("큰 셀") +
      "</hp:subList><hp:cellAddr colAddr=\"0\" rowAddr=\"0\"/><hp:cellSpan colSpan=\"99999999999999999999999\" "
      "rowSpan=\"100000\"/></hp:tc><hp:tc><hp:subList>" + testing::hwpx_text_para("밖") +
      "</hp:subList><hp:cellAddr colAddr=\"1\" rowAddr=\"70000\"/></hp:tc></hp:tr>";
  const std::string section = testing::hwpx_section_xml(testing::hwpx_para(
      "<hp:run><hp:tbl rowCnt=\"70000\" colCnt=\"18446744073709551616\">" + cells + "</hp:tbl></hp:run>"));
  testing::HwpxPackage package;
  package.sections.emplace_back("Contents/section0.xml", section);
  const auto doc = parse(testing::build_hwpx(package));
  ASSERT_TRUE(doc);
  ASSERT_EQ(tables(*doc).size(), 1u);
  const HwpTable& table = tables(*doc)[0];
  EXPECT_EQ(table.rows, 65535);
  EXPECT_EQ(table.columns, 65535);
  EXPECT_EQ(table.cells, (std::vector<HwpCell>{HwpCell{0, 0, 65535, 65535, "큰 셀", false}}));
  // Far more than 200000 cells: one line per cell.
  EXPECT_EQ(chunk(*doc, 512).at(0).text, "(0, 0) 큰 셀");
}

TEST(HwpMalformed, WideSpansCannotMultiplyTheTextWithoutBound) {
  // Each table is one cell spanning 65535 columns: a few bytes in a file, 65535 separator entries.
  HwpDocument doc;
  // As a grid, each table needs about 590 KB: 65535 blank columns at 3 bytes and as many
  // separators at 6. Forty of them would be about 23 MB, well over the 8 MiB checked below.
  for (std::size_t k = 0; k < 40; ++k) {
    doc.tables.push_back(HwpTable{1, 65535, std::nullopt, {HwpCell{0, 0, 1, 65535, "넓은 셀", false}}});
    doc.blocks.push_back(HwpBlock{.kind = HwpBlock::Kind::Table, .table = k});
  }
  // The limit per chunk is so large that no table is split, which gives one chunk per table.
  const std::vector<HwpChunk> chunks = chunk(doc, 1u << 30);
  ASSERT_EQ(chunks.size(), 40u);
  std::size_t bytes = 0;
  for (const HwpChunk& c : chunks) bytes += c.text.size();
  EXPECT_LT(bytes, 8u << 20);
  EXPECT_TRUE(chunks.front().text.starts_with("| 넓은 셀 [병합 1×65535] |  |  |"));
  EXPECT_NE(chunks.front().text.find("|\n| --- | --- |"), std::string::npos);
  // The first table still gets its grid, but the last is written one line per cell, so the form
  // depends on what was already written.
  EXPECT_EQ(chunks.back().text, "(0, 0) 넓은 셀");
}

TEST(HwpMalformed, DeepNestingIsCutAndNeverOverflows) {
  TableSpec table{1, 1, std::nullopt, {CellSpec{0, 0, 1, 1, texts({"맨 안"})}}};
  // Builds from the inside out: each round puts the previous table into the only cell of a new
  // one, 201 levels in the end.
  for (int k = 0; k < 200; ++k) {
    table = TableSpec{1, 1, std::nullopt, {CellSpec{0, 0, 1, 1, {table_para(table, "층")}}}};
  }
  for (const Bytes& bytes : {testing::structured_hwpx({table_para(table)}), testing::structured_hwp({table_para(table)})}) {
    const auto doc = parse(bytes);
    ASSERT_TRUE(doc);
    // Inner tables do not count as tables of the document; their text is folded into the cell that
    // holds them. Just the two outermost levels are compared, because deeper text may be cut.
    ASSERT_EQ(tables(*doc).size(), 1u);
    EXPECT_TRUE(tables(*doc)[0].cells.at(0).text.starts_with("층\n층"));
  }
}

TEST(HwpMalformed, DamagedRecordsAndMarkupNeverCrash) {
  TableSpec table{2, 2, texts({"캡션"}),
                  {CellSpec{0, 0, 1, 1, texts({"가"}), true}, CellSpec{0, 1, 1, 1, texts({"나"})},
                   CellSpec{1, 0, 1, 2, {table_para(TableSpec{1, 1, std::nullopt, {CellSpec{0, 0, 1, 1, texts({"다"})}}})}}}};
  const std::vector<ParaSpec> paras = {testing::heading(1, "제목"), ParaSpec{"본문"}, table_para(table, "표 앞")};
  const Bytes records = testing::hwp_paras(paras, 0);
  const std::string markup = testing::hwpx_paras(paras);
  // A fixed seed gives the same damage in each run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = records;
    for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    // Every third round also shortens the records, possibly to nothing, so that a header or its
    // data may end midway.
    if (round % 3 == 0) damaged.resize(random() % damaged.size());
    testing::HwpFile file;
    file.properties = 0;
    file.doc_info = testing::hwp_outline_shapes();
    file.sections.emplace_back("Section0", damaged);
    const auto hwp = parse(testing::build_hwp(file));
    // A refusal is a valid outcome. When parsing succeeds, the small limit of 16 makes chunk split
    // the damaged content too.
    if (hwp) (void)chunk(*hwp, 16);

    // The cut is at a random byte, so it may fall within a tag or a multi-byte character. The
    // section wrapper is added afterwards and closes around the fragment.
    std::string cut = markup.substr(0, random() % markup.size());
    testing::HwpxPackage package;
    package.header_xml = testing::hwpx_outline_header();
    package.sections.emplace_back("Contents/section0.xml", testing::hwpx_section_xml(cut));
    const auto hwpx = parse(testing::build_hwpx(package));
    if (hwpx) (void)chunk(*hwpx, 16);
  }
}

}  // namespace
}  // namespace velmora::hwp
