// The ODS reader on content zipped here, and the same table read through XLSX and ODS alike.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sheet/sheet.hpp"
#include "support/hwpx_builder.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using sheet::Cell;
using testing::TempDir;
using testing::ZipItem;

// The stream is a temporary that closes at the end of its statement, so the bytes are written out
// before the path reaches open_workbook. Binary mode keeps them free of newline translation.
std::filesystem::path write_file(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Wraps table markup in a spreadsheet document and zips it. The office, table and text prefixes
// are declared here, so the fragments passed in can use them as they are.
std::vector<std::uint8_t> ods_bytes(const std::string& tables) {
  const std::string content =
      R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
      R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
      R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)" +
      tables + "</office:spreadsheet></office:body></office:document-content>";
  return testing::write_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
                             {"content.xml", content}});
}

// 품목 | 2.5 | 2024-01-05 | true, then 3 | 1:30 | "두 줄" over two paragraphs.
const char* kTable =
    R"(<table:table table:name="매출"><table:table-row>)"
    R"(<table:table-cell office:value-type="string"><text:p>품목</text:p></table:table-cell>)"
    R"(<table:table-cell office:value-type="float" office:value="2.5"><text:p>2.5</text:p></table:table-cell>)"
    R"(<table:table-cell office:value-type="date" office:date-value="2024-01-05"><text:p>24.1.5</text:p></table:table-cell>)"
    R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)"
    R"(</table:table-row><table:table-row>)"
    R"(<table:table-cell office:value-type="float" office:value="3"/>)"
    R"(<table:table-cell office:value-type="time" office:time-value="PT01H30M00S"/>)"
    R"(<table:table-cell office:value-type="string"><text:p>두<text:s text:c="2"/>줄</text:p><text:p>둘째<text:span>칸</text:span></text:p></table:table-cell>)"
    R"(</table:table-row></table:table>)";

TEST(OdsReader, ReadsValueTypesAsCellKinds) {
  TempDir dir;
  // A second, self-closing table follows kTable: it must still be listed by name and give an empty
  // range, not an error.
  auto book = sheet::open_workbook(write_file(dir, "a.ods", ods_bytes(kTable + std::string(R"(<table:table table:name="둘"/>)"))));
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"매출", "둘"}));
  auto range = book->range("매출");
  ASSERT_TRUE(range) << range.error();
  // Typed attributes win over the shown paragraphs: the date cell shows 24.1.5 but yields
  // 2024-01-05. In the text cell the space element with count 2 gives two spaces, the second
  // paragraph follows a newline, and the span runs on without a break. Row two has three cells and
  // is padded to width 4 with an empty one.
  EXPECT_EQ(range->rows(), (std::vector<std::vector<Cell>>{
                               {std::string("품목"), 2.5, sheet::IsoDateTime{"2024-01-05"}, true},
                               {3.0, sheet::IsoDuration{"PT01H30M00S"}, std::string("두  줄\n둘째칸"), Cell{}}}));
  auto empty = book->range(1);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

// Compares texts, not cells, since the formats store some values as different kinds. B2 is absent
// in the XLSX but a duration in the ODS, and both read as empty text; C1 carries a midnight time
// in the XLSX alone, and both give 2024-01-05.
TEST(OdsReader, SameTableAsXlsxGivesTheSameTexts) {
  TempDir dir;
  const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  const std::vector<ZipItem> xlsx = {
      {"xl/workbook.xml", "<workbook " + ns + R"(><sheets><sheet name="매출" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet " + ns + R"(><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>품목</t></is></c>)"
       R"(<c r="B1"><v>2.5</v></c><c r="C1" t="d"><v>2024-01-05T00:00:00</v></c><c r="D1" t="b"><v>1</v></c></row>)"
       R"(<row r="2"><c r="A2"><v>3</v></c><c r="C2" t="inlineStr"><is><t>두  줄&#10;둘째칸</t></is></c></row></sheetData></worksheet>)"}};
  auto from_xlsx = sheet::open_workbook(write_file(dir, "a.xlsx", testing::write_zip(xlsx)));
  auto from_ods = sheet::open_workbook(write_file(dir, "a.ods", ods_bytes(kTable)));
  ASSERT_TRUE(from_xlsx) << from_xlsx.error();
  ASSERT_TRUE(from_ods) << from_ods.error();
  auto a = from_xlsx->range(0);
  auto b = from_ods->range(0);
  ASSERT_TRUE(a && b);
  // Equal sizes are asserted first because the loops take their bounds from a and use them to
  // index b.
  ASSERT_EQ(a->height(), b->height());
  ASSERT_EQ(a->width(), b->width());
  for (std::size_t r = 0; r < a->height(); ++r) {
    for (std::size_t c = 0; c < a->width(); ++c) {
      // Row and column in one number: 12 is row 1, column 2.
      SCOPED_TRACE(r * 10 + c);
      EXPECT_EQ(sheet::cell_text(a->at(r, c)), sheet::cell_text(b->at(r, c)));
    }
  }
}

TEST(OdsReader, RepeatsExpandOnlyWhereTheyHoldAValue) {
  TempDir dir;
  // The usual tail of a saved sheet: empty rows and columns repeated to the sheet's end.
  const std::string table =
      R"(<table:table table:name="S"><table:table-header-rows><table:table-row>)"
      R"(<table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>머리</text:p></table:table-cell>)"
      R"(</table:table-row></table:table-header-rows><table:table-row table:number-rows-repeated="2">)"
      R"(<table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="7"/>)"
      R"(<table:table-cell table:number-columns-repeated="16000"/></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>)"
      R"(</table:table>)";
  auto book = sheet::open_workbook(write_file(dir, "r.ods", ods_bytes(table)));
  ASSERT_TRUE(book) << book.error();
  auto range = book->range(0);
  ASSERT_TRUE(range) << range.error();
  // Three rows of three columns remain. The two leading empties are expanded because a value
  // follows them; the 16000 trailing ones and the 1048570 empty rows add nothing. The rows of 7
  // have a third cell because the header holds a value in that column.
  EXPECT_EQ(range->rows(), (std::vector<std::vector<Cell>>{
                               {Cell{}, Cell{}, std::string("머리")}, {7.0, 7.0, Cell{}}, {7.0, 7.0, Cell{}}}));
}

TEST(OdsReader, HostileFilesGiveTheReadersError) {
  TempDir dir;
  // 10,000 rows of 1,001 valued cells: past the 10 million cell cap, refused before it is expanded.
  const std::string over_cap =
      R"(<table:table table:name="S"><table:table-row table:number-rows-repeated="10000">)"
      R"(<table:table-cell table:number-columns-repeated="1001" office:value-type="float" office:value="1"/>)"
      R"(</table:table-row></table:table>)";
  // Opening succeeds; the cap is reported when the range is asked for, at 10000 x 1001 =
  // 10,010,000 cells.
  auto capped = sheet::open_workbook(write_file(dir, "cap.ods", ods_bytes(over_cap)));
  ASSERT_TRUE(capped) << capped.error();
  auto capped_range = capped->range(0);
  ASSERT_FALSE(capped_range);
  EXPECT_EQ(capped_range.error(), "파일이 너무 큽니다: 셀이 10000000 개를 넘습니다");

  // Sheets whose valued cells lie past XFD1048576 are refused; a repeat count past 64 bits of rows
  // must not wrap the next row back to the top.
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"too wide", R"(<table:table table:name="S"><table:table-row><table:table-cell table:number-columns-repeated="16384"/>)"
                   R"(<table:table-cell office:value-type="float" office:value="1"/></table:table-row></table:table>)"},
      {"wrapping rows", R"(<table:table table:name="S"><table:table-row table:number-rows-repeated="18446744073709551615"/>)"
                        R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row></table:table>)"},
  };
  // In the first table the value sits in column 16385, one past XFD. In the second, 2^64 - 1 rows
  // come first, so a 64-bit row number counted from 1 would come back to 0.
  for (const auto& [name, table] : refused) {
    SCOPED_TRACE(name);
    // Each pass rewrites the same file; the stream truncates it, and the previous book has left
    // scope by then.
    auto book = sheet::open_workbook(write_file(dir, "refused.ods", ods_bytes(table)));
    ASSERT_TRUE(book) << book.error();
    EXPECT_FALSE(book->range(0));
  }

  const auto whole = ods_bytes(kTable);
  // A zip archive ends with its end record, 22 bytes when it has no comment, so dropping 30 bytes
  // takes that record away. Here opening itself must fail.
  auto cut = sheet::open_workbook(write_file(dir, "cut.ods", std::vector<std::uint8_t>(whole.begin(), whole.end() - 30)));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), sheet::kNotWorkbook);

  // 115,343,360 spaces deflate to a small archive, so the limit has to look at the inflated size,
  // not at the file on disk. The refusal comes from open_workbook, before a range is asked for.
  const auto bomb = testing::write_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
                                        {"content.xml", std::string(110u << 20, ' ')}});
  auto bombed = sheet::open_workbook(write_file(dir, "bomb.ods", bomb));
  ASSERT_FALSE(bombed);
  // rfind from position 0 can match at the front alone, which makes this a starts-with check.
  EXPECT_EQ(bombed.error().rfind("파일이 너무 큽니다", 0), 0u) << bombed.error();
}

// content.xml of a megabyte inflates in many pieces; paragraphs, references, repeats and row groups
// fall across their boundaries, and the second table is read past the first.
TEST(OdsReader, LargeTablesReadAlikeAcrossInflatePieces) {
  TempDir dir;
  constexpr std::uint32_t kRows = 3000;
  std::string rows;
  // The style name cycles through 0 to 10 letters, so row lengths vary and piece boundaries fall
  // at different points of the markup.
  for (std::uint32_t r = 1; r <= kRows; ++r) {
    rows += "<table:table-row table:style-name=\"" + std::string(r % 11, 'x') + "\">" +
            R"(<table:table-cell office:value-type="string"><text:p>a<text:s text:c="2"/>b&amp;<text:span>c</text:span></text:p>)"
            R"(<text:p><![CDATA[<d>]]></text:p></table:table-cell>)"
            R"(<table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value=")" +
            std::to_string(r) + R"("/></table:table-row>)";
  }
  // The first table has a single row, so a height of kRows also shows that it wasn't mixed in.
  // Rows inside the row group must count like plain rows.
  const std::string tables = R"(<table:table table:name="앞"><table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row></table:table>)"
                             R"(<table:table table:name="뒤"><table:table-row-group>)" + rows + "</table:table-row-group></table:table>";
  auto book = sheet::open_workbook(write_file(dir, "big.ods", ods_bytes(tables)));
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"앞", "뒤"}));
  auto range = book->range("뒤");
  ASSERT_TRUE(range) << range.error();
  ASSERT_EQ(range->height(), kRows);
  for (std::uint32_t r = 0; r < kRows; ++r) {
    // One cell joins two spaces, an ampersand from its reference, the span's c, a newline and the
    // CDATA content, whose angle brackets stay plain text. The repeated number fills two columns;
    // the markup counts rows from 1, hence r + 1.
    const std::vector<Cell> expected = {std::string("a  b&c\n<d>"), static_cast<double>(r + 1), static_cast<double>(r + 1)};
    ASSERT_EQ(range->row(r), expected) << "row " << r + 1;
  }
}

}  // namespace
}  // namespace velmora
