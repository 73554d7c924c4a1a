// The XLSX reader on workbooks zipped here from sheet XML, so that each form a writer may use
// (inline strings, t="d", t="e", 1904 dates, rich runs, cached formulas, rows out of order) is
// present exactly as written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sheet/sheet.hpp"
#include "sheet/xlsx_reader.hpp"
#include "support/hwpx_builder.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using sheet::Cell;
using testing::TempDir;
using testing::ZipItem;

// The two literals join into one attribute list, so the space that ends the first is needed. The r
// prefix is what the r:id of each sheet element resolves through.
constexpr const char* kMainNs = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                                R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// Sheet i gets the relation id rId(i+1), which rels_xml must define, so both need the same count.
// Names go in unescaped and have to be valid attribute text already.
std::string workbook_xml(const std::vector<std::string>& names, bool date1904 = false) {
  std::string sheets;
  for (std::size_t i = 0; i < names.size(); ++i) {
    sheets += "<sheet name=\"" + names[i] + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" +
              std::to_string(i + 1) + "\"/>";
  }
  // Starting with a std::string makes the chain a string concatenation; two character pointers
  // could not be added.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook ") + kMainNs + ">" +
         (date1904 ? "<workbookPr date1904=\"1\"/>" : "") + "<sheets>" + sheets + "</sheets></workbook>";
}

// Relations point the sheets to parts in reverse order, so that order comes from the relations.
std::string rels_xml(std::size_t count) {
  // With two sheets rId1 leads to sheet2.xml and rId2 to sheet1.xml; with one, rId1 leads to
  // sheet1.xml. Tests that zip their own parts use that single-sheet form.
  std::string rels;
  for (std::size_t i = 0; i < count; ++i) {
    rels += "<Relationship Id=\"rId" + std::to_string(i + 1) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + std::to_string(count - i) + ".xml\"/>";
  }
  return "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels + "</Relationships>";
}

// The rows are put in as given, so a test controls the exact markup. The dimension is the same
// whatever they hold, and expected range sizes come from the cells alone.
std::string sheet_xml(const std::string& rows) {
  return std::string("<?xml version=\"1.0\"?><worksheet ") + kMainNs + "><dimension ref=\"A1:Z100\"/><sheetData>" +
         rows + "</sheetData></worksheet>";
}

// Style 0 plain, 1 built-in date (14), 2 Korean date (31), 3 custom date, 4 custom with the
// letters only in quotes and brackets, 5 a number format.
const char* kStyles =
    R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy&quot;년&quot; m&quot;월&quot;"/>)"
    R"(<numFmt numFmtId="165" formatCode="&quot;days&quot;[Red]0"/><numFmt numFmtId="166" formatCode="#,##0"/></numFmts>)"
    R"(<cellXfs count="6"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="31"/><xf numFmtId="164"/>)"
    R"(<xf numFmtId="165"/><xf numFmtId="166"/></cellXfs></styleSheet>)";

// Cells use these by position, 0 to 3. In the last one _x005F_ stands for an underscore, and the
// result is not scanned again, so a_x005F_x000D_b gives a_x000D_b and no carriage return. _x00ZZ_
// has no hex digits and _X000D_ a capital X, so both stay as they are.
const char* kShared =
    R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<si><t>품목</t></si><si><r><t>굵은</t></r><r><rPr><b/></rPr><t xml:space="preserve"> 글자</t></r>)"
    R"(<rPh sb="0" eb="1"><t>ふりがな</t></rPh></si>)"
    R"(<si><t>첫 줄_x000D_&#10;둘째 줄</t></si><si><t>a_x005F_x000D_b _x00ZZ_ _X000D_ _x00e9_</t></si></sst>)";

// The temporary stream closes at the end of its statement, so the file is complete on disk when
// the path is returned. A file already there is replaced.
std::filesystem::path write_sheet_file(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// sheets and names must have the same length: the relations are counted from names and the parts
// from sheets.
std::filesystem::path write_xlsx(const TempDir& dir, const std::vector<std::string>& sheets,
                                 const std::vector<std::string>& names, bool date1904 = false,
                                 const std::string& file = "book.xlsx") {
  std::vector<ZipItem> items = {{"[Content_Types].xml", "<Types/>"},
                                {"xl/workbook.xml", workbook_xml(names, date1904)},
                                {"xl/_rels/workbook.xml.rels", rels_xml(names.size())},
                                {"xl/styles.xml", kStyles},
                                {"xl/sharedStrings.xml", kShared}};
  // Part numbers count down to match rels_xml. With two sheets, sheets[0] becomes sheet2.xml,
  // where rId1 points.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    items.push_back({"xl/worksheets/sheet" + std::to_string(sheets.size() - i) + ".xml", sheet_xml(sheets[i])});
  }
  return write_sheet_file(dir, file, testing::write_zip(items));
}

TEST(XlsxReader, ReadsEveryCellKind) {
  TempDir dir;
  // The cells begin at B2, so the range's corner is B2 and not A1. The rows reach as far as column
  // G, which makes G2 a place inside the range with no cell of its own.
  const std::string rows =
      R"(<row r="2"><c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c><c r="D2" t="inlineStr"><is><t>인라인</t></is></c></row>)"
      R"(<row r="3"><c r="B3"><v>3</v></c><c r="C3" s="5"><v>2.5</v></c><c r="D3" t="b"><v>1</v></c>)"
      R"(<c r="E3" t="e"><v>#DIV/0!</v></c><c r="F3" t="d"><v>2024-01-05T00:00:00</v></c></row>)"
      R"(<row r="4"><c r="B4" s="1"><v>45000</v></c><c r="C4" s="2"><v>45001</v></c><c r="D4" s="3"><v>45002</v></c>)"
      R"(<c r="E4" s="4"><v>7</v></c><c r="F4" t="str"><f>A1&amp;"x"</f><v>계산됨</v></c><c r="G4"><f>1+1</f><v>2</v></c></row>)"
      R"(<row r="5"><c r="B5" t="s"><v>2</v></c><c r="C5" t="s"><v>3</v></c>)"
      R"(<c r="D5" t="inlineStr"><is><r><t>x_x0009_y</t></r></is></c></row>)";
  const auto path = write_xlsx(dir, {rows}, {"매출"});
  auto book = sheet::open_workbook(path);
  ASSERT_TRUE(book) << book.error();
  auto range = book->range(0);
  ASSERT_TRUE(range) << range.error();
  struct Case {
    const char* name;
    std::size_t row, col;
    Cell expected;
  };
  // Positions count from B2: row 1, column 3 is E3. Plain numbers are doubles here even when
  // whole, and date cells keep their serial with the workbook's date mode. A t="d" cell keeps its
  // text untouched, time part included.
  const std::vector<Case> cases = {
      {"shared string", 0, 0, std::string("품목")},
      {"rich runs joined, phonetic left out", 0, 1, std::string("굵은 글자")},
      {"inline string", 0, 2, std::string("인라인")},
      {"number", 1, 0, 3.0},
      {"number format is no date", 1, 1, 2.5},
      {"boolean", 1, 2, true},
      {"error code", 1, 3, sheet::CellError{"#DIV/0!"}},
      {"ISO date text", 1, 4, sheet::IsoDateTime{"2024-01-05T00:00:00"}},
      {"built-in date id", 2, 0, sheet::DateTimeSerial{45000, false}},
      {"Korean date id", 2, 1, sheet::DateTimeSerial{45001, false}},
      {"custom date code", 2, 2, sheet::DateTimeSerial{45002, false}},
      {"letters only in quotes and brackets", 2, 3, 7.0},
      {"formula string keeps its cached value", 2, 4, std::string("계산됨")},
      {"formula number keeps its cached value", 2, 5, 2.0},
      {"absent cell", 0, 5, Cell{}},
      {"escaped carriage return", 3, 0, std::string("첫 줄\r\n둘째 줄")},
      {"escaped underscore and what is no escape", 3, 1, std::string("a_x000D_b _x00ZZ_ _X000D_ é")},
      {"escape in an inline run", 3, 2, std::string("x\ty")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(range->at(c.row, c.col), c.expected);
  }
}

TEST(XlsxReader, RangeSpansOnlyValuedCellsAndTakesRowsInAnyOrder) {
  TempDir dir;
  // The dimension note says A1:Z100 and a styled empty cell sits at H9; neither widens the range.
  const std::string rows =
      R"(<row r="7"><c r="C7"><v>70</v></c><c r="E7" t="inlineStr"><is><t>끝</t></is></c></row>)"
      R"(<row r="3"><c r="D3"><v>30</v></c></row><row r="9"><c r="H9" s="1"/></row>)";
  // Row 7 stands before row 3 in the markup, so the first row read is not the top of the range.
  auto book = sheet::open_workbook(write_xlsx(dir, {rows}, {"S"}));
  ASSERT_TRUE(book) << book.error();
  auto range = book->range("S");
  ASSERT_TRUE(range) << range.error();
  // Counted from zero: the top cell is D3 and the leftmost C7, so the corner is C3, or 2 and 2.
  // The range runs to E7, which makes five rows and three columns.
  EXPECT_EQ(range->first_row(), 2u);
  EXPECT_EQ(range->first_col(), 2u);
  EXPECT_EQ(range->height(), 5u);
  EXPECT_EQ(range->width(), 3u);
  EXPECT_EQ(range->at(0, 1), Cell{30.0});
  const auto rows_read = range->rows();
  ASSERT_EQ(rows_read.size(), 5u);
  // Rows come out padded to the full width, so the gap at D7 is an empty cell between its
  // neighbours.
  EXPECT_EQ(rows_read[4], (std::vector<Cell>{70.0, Cell{}, std::string("끝")}));
  // Row 4 is absent from the markup and still takes its place, as three empty cells.
  EXPECT_EQ(rows_read[1], std::vector<Cell>(3));
  // Row 5 is one past the last of five rows; at() answers with an empty cell there instead of
  // failing.
  EXPECT_EQ(range->at(5, 0), Cell{});
}

TEST(XlsxReader, CellsWithoutReferencesFollowOneAnother) {
  TempDir dir;
  // A row without a number follows the one before it, and a cell without a reference goes one
  // column right of the last. The second row thus starts at B2 and its unnamed cell is C2.
  const std::string rows = R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c r="B2"><v>3</v></c><c><v>4</v></c></row>)";
  auto book = sheet::open_workbook(write_xlsx(dir, {rows}, {"S"}));
  ASSERT_TRUE(book) << book.error();
  auto range = book->range(0);
  ASSERT_TRUE(range) << range.error();
  // The range covers A1 to C2, so C1 and A2 are filled in as empty cells.
  EXPECT_EQ(range->rows(), (std::vector<std::vector<Cell>>{{1.0, 2.0, Cell{}}, {Cell{}, 3.0, 4.0}}));
}

TEST(XlsxReader, SheetsComeInWorkbookOrderThroughTheirRelations) {
  TempDir dir;
  // The sheet holding 1 is stored as sheet2.xml, so a reader going by part names would return the
  // two values swapped. The 1904 flag set here has no bearing on plain numbers.
  const auto path = write_xlsx(dir, {R"(<row r="1"><c r="A1"><v>1</v></c></row>)", R"(<row r="1"><c r="A1"><v>2</v></c></row>)"},
                               {"첫째", "둘째"}, true);
  auto book = sheet::open_workbook(path);
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"첫째", "둘째"}));
  // The second sheet is read before the first, so this also shows that ranges can be asked for in
  // any order.
  EXPECT_EQ(book->range("둘째")->at(0, 0), Cell{2.0});
  EXPECT_EQ(book->range(0)->at(0, 0), Cell{1.0});
  // Two sheets have the indexes 0 and 1, so 2 is out of range; that and an unknown name both give
  // an error result.
  EXPECT_FALSE(book->range(2));
  EXPECT_FALSE(book->range("셋째"));
}

TEST(XlsxReader, DatesCarryTheWorkbook1904Flag) {
  TempDir dir;
  auto book = sheet::open_workbook(write_xlsx(dir, {R"(<row r="1"><c r="A1" s="1"><v>1</v></c></row>)"}, {"S"}, true));
  ASSERT_TRUE(book) << book.error();
  // The serial stays 1 and only the flag tells which day it means; the reader does not convert it.
  // The inner parentheses keep the macro from splitting its arguments at the comma.
  EXPECT_EQ(book->range(0)->at(0, 0), Cell{(sheet::DateTimeSerial{1, true})});
}

TEST(XlsxReader, NamespacePrefixedPartsRead) {
  TempDir dir;
  // The main namespace is bound to x with no default, so elements can be recognised only by local
  // name or resolved namespace, not by their written tag.
  const std::string ns = R"(xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  // There are no styles, shared strings or content types here, so the read also shows that a
  // workbook opens without those parts.
  const std::vector<ZipItem> items = {
      {"xl/workbook.xml", "<x:workbook " + ns + R"(><x:sheets><x:sheet name="P" sheetId="1" r:id="rId1"/></x:sheets></x:workbook>)"},
      {"xl/_rels/workbook.xml.rels", rels_xml(1)},
      {"xl/worksheets/sheet1.xml",
       "<x:worksheet " + ns + R"(><x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>접두</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)"}};
  auto book = sheet::open_workbook(write_sheet_file(dir, "p.xlsx", testing::write_zip(items)));
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->range(0)->at(0, 0), Cell{std::string("접두")});
}

TEST(SheetFormat, SniffsByContentNotName) {
  TempDir dir;
  // A real workbook under a foreign extension; other.xlsx below is the reverse case, a good
  // extension on a ZIP with no workbook in it.
  const auto xlsx = write_xlsx(dir, {""}, {"S"}, false, "renamed.dat");
  const auto ods = write_sheet_file(dir, "calc.zip",
                              testing::write_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
                                                  {"content.xml", "<office:document-content/>"}}));
  const auto other_zip = write_sheet_file(dir, "other.xlsx", testing::write_zip({{"word/document.xml", "<w/>"}}));
  // Only the eight signature bytes are real and the rest is zeros. Sniffing settles on XLS from
  // them without needing a readable compound file.
  const auto ole = write_sheet_file(dir, "ole.xls", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0});
  const auto text = write_sheet_file(dir, "text.xlsx", {'a', 'b', 'c'});
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::optional<sheet::SheetFormat> expected;
  };
  // A file that cannot be opened gives the same empty answer as one of unknown kind, so callers
  // cannot tell the two apart from this result.
  const std::vector<Case> cases = {
      {"renamed workbook", xlsx, sheet::SheetFormat::kXlsx},
      {"spreadsheet package", ods, sheet::SheetFormat::kOds},
      {"zip that is neither", other_zip, std::nullopt},
      {"OLE signature", ole, sheet::SheetFormat::kXls},
      {"plain text", text, std::nullopt},
      {"missing file", dir / "none.xlsx", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sheet::sniff_sheet_format(c.path), c.expected);
  }
  // Naming the format skips the guess but not the check of the content: the ZIP without a workbook
  // is still turned down, with the same constant the truncated file gets.
  auto chosen = sheet::open_workbook(other_zip, sheet::SheetFormat::kXlsx);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), sheet::kNotWorkbook);
  // The stated format is binding. A sound XLSX opened as ODS fails and is not switched to the
  // reader that would fit.
  EXPECT_FALSE(sheet::open_workbook(xlsx, sheet::SheetFormat::kOds));
  EXPECT_TRUE(sheet::open_workbook(xlsx, sheet::SheetFormat::kXlsx));
}

TEST(XlsxReader, HostileWorkbooksGiveTheReadersError) {
  TempDir dir;
  // A sheet part of 110 MiB of spaces deflates to almost nothing.
  std::vector<ZipItem> bomb = {{"xl/workbook.xml", workbook_xml({"S"})},
                               {"xl/_rels/workbook.xml.rels", rels_xml(1)},
                               {"xl/worksheets/sheet1.xml", sheet_xml("") + std::string(110u << 20, ' ')}};
  // The open succeeds because the oversized part is a sheet, and its size comes to light only when
  // range() inflates it.
  auto bomb_book = sheet::open_workbook(write_sheet_file(dir, "bomb.xlsx", testing::write_zip(bomb)));
  ASSERT_TRUE(bomb_book) << bomb_book.error();
  auto bomb_range = bomb_book->range(0);
  ASSERT_FALSE(bomb_range);
  EXPECT_EQ(bomb_range.error().rfind("파일이 너무 큽니다", 0), 0u) << bomb_range.error();

  const std::string many = R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><v>3</v></c></row>)";
  // The limits are bytes per part and then cells. With a cap of 2 the third cell is the one that
  // goes over, and the message names the cap, not the count found.
  auto capped = sheet::open_workbook(write_xlsx(dir, {many}, {"S"}, false, "many.xlsx"), sheet::ReadLimits{100ull << 20, 2});
  ASSERT_TRUE(capped) << capped.error();
  auto capped_range = capped->range(0);
  ASSERT_FALSE(capped_range);
  EXPECT_EQ(capped_range.error(), "파일이 너무 큽니다: 셀이 2 개를 넘습니다");

  // XFE is the column right after XFD, the last one a sheet has.
  auto beyond = sheet::open_workbook(write_xlsx(dir, {R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)"}, {"S"}, false, "wide.xlsx"));
  ASSERT_TRUE(beyond) << beyond.error();
  EXPECT_FALSE(beyond->range(0));
  // One row past the last, 1048576. The cell has no reference, so the refusal has to come from the
  // row's own number.
  auto tall = sheet::open_workbook(write_xlsx(dir, {R"(<row r="1048577"><c><v>1</v></c></row>)"}, {"S"}, false, "tall.xlsx"));
  ASSERT_TRUE(tall) << tall.error();
  EXPECT_FALSE(tall->range(0));

  // Cut short in the middle: no longer a ZIP that opens, or a part that fails its check.
  const auto whole = testing::write_zip({{"xl/workbook.xml", workbook_xml({"S"})},
                                         {"xl/_rels/workbook.xml.rels", rels_xml(1)},
                                         {"xl/worksheets/sheet1.xml", sheet_xml(many)}});
  // A ZIP keeps its directory at the end, so the first half of the file has local entries but no
  // list of them.
  const auto cut = write_sheet_file(dir, "cut.xlsx", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
  auto cut_book = sheet::open_workbook(cut);
  ASSERT_FALSE(cut_book);
  EXPECT_EQ(cut_book.error(), sheet::kNotWorkbook);

  // A document type with an entity is not expanded.
  const std::string entity_sheet = R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY e SYSTEM "file:///etc/passwd">]>)"
                                   "<worksheet " + std::string(kMainNs) +
                                   R"(><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&e;</t></is></c></row></sheetData></worksheet>)";
  auto entity = sheet::open_workbook(write_sheet_file(dir, "entity.xlsx", testing::write_zip({{"xl/workbook.xml", workbook_xml({"S"})},
                                                                                         {"xl/_rels/workbook.xml.rels", rels_xml(1)},
                                                                                         {"xl/worksheets/sheet1.xml", entity_sheet}})));
  ASSERT_TRUE(entity) << entity.error();
  auto entity_range = entity->range(0);
  // Either outcome passes: the sheet may be refused, or it may read with the entity left out. What
  // must not happen is that the cell holds the file's content, for which "root:" is the sign.
  if (entity_range) {
    // The pointer refers into entity_range, so it may be used only while that range lives.
    const auto* text = std::get_if<std::string>(&entity_range->at(0, 0));
    EXPECT_TRUE(text == nullptr || text->find("root:") == std::string::npos);
  }
}

TEST(XlsxReader, DateFormatCodes) {
  struct Case {
    const char* name;
    int id;
    const char* code;
    bool expected;
  };
  // With an empty code the id alone decides; ids from 164 up are custom and the code decides.
  // Letters count only where they act as date or time parts, so those in quotes, in brackets or
  // after a backslash do not, nor do the word General and an exponent's E.
  const std::vector<Case> cases = {
      {"general", 0, "", false},        {"built-in 14", 14, "", true},  {"built-in 22", 22, "", true},
      {"built-in 45 time", 45, "", true}, {"Korean 27", 27, "", true},  {"Korean 36", 36, "", true},
      {"Korean 50", 50, "", true},      {"Korean 58", 58, "", true},    {"built-in 49 text", 49, "", false},
      {"custom date", 164, "yyyy-mm-dd", true}, {"custom time", 164, "hh:mm", true},
      {"quoted letters", 164, "0\"days\"", false}, {"bracketed letters", 164, "[Red]#,##0", false},
      {"escaped letter", 164, "0\\d", false}, {"General word", 164, "General", false},
      {"exponent", 164, "0.00E+00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sheet::is_date_format(c.id, c.code), c.expected);
  }
}

// A sheet of a megabyte inflates in many pieces: rows of varying length put tags, references, CDATA
// and rich runs across every kind of boundary between them.
TEST(XlsxReader, LargeSheetReadsAlikeAcrossInflatePieces) {
  TempDir dir;
  constexpr std::uint32_t kRows = 4000;
  std::string rows;
  // r % 13 puts 0 to 12 filler letters into spans, so rows differ in length and the boundaries
  // between pieces fall at shifting places in the markup.
  for (std::uint32_t r = 1; r <= kRows; ++r) {
    const std::string n = std::to_string(r);
    // &#49; is the digit 1, so column B holds "1" followed by the row number: row 12 reads as 112.
    // Column D is t="str", where _x000D_ is kept as plain text; only shared and inline strings
    // have such escapes undone.
    rows += "<row r=\"" + n + "\" spans=\"" + std::string(r % 13, 'x') + "\">" +
            "<c r=\"A" + n + R"(" t="inlineStr"><is><r><t>a&amp;b</t></r><r><t><![CDATA[<x>]]></t></r></is></c>)" +
            "<c r=\"B" + n + R"("><v>&#49;)" + n + "</v></c>" +
            "<c r=\"C" + n + R"(" t="s"><v>1</v></c>)" +
            "<c r=\"D" + n + R"(" t="str"><v>x&#xAC00;_x000D_</v></c></row>)";
  }
  auto book = sheet::open_workbook(write_xlsx(dir, {rows}, {"S"}));
  ASSERT_TRUE(book) << book.error();
  auto range = book->range(0);
  ASSERT_TRUE(range) << range.error();
  ASSERT_EQ(range->height(), kRows);
  // Four cells a row, 16000 in all. A cell lost or stored twice at a boundary would change this
  // number even where the height still agrees.
  ASSERT_EQ(range->stored(), 4u * kRows);
  for (std::uint32_t r = 0; r < kRows; ++r) {
    // The two runs of column A join into one string, with the reference decoded and the CDATA
    // taken literally. Column C is shared string 1, whose own runs join the same way.
    const std::vector<Cell> expected = {std::string("a&b<x>"), std::stod("1" + std::to_string(r + 1)),
                                        std::string("굵은 글자"), std::string("x가_x000D_")};
    // A fatal assertion, so the first differing row ends the test instead of repeating the failure
    // for thousands of rows.
    ASSERT_EQ(range->row(r), expected) << "row " << r + 1;
  }
}

// Read whole, the part's size was checked before its markup, and its markup before its cells.
TEST(XlsxReader, SizeThenMarkupThenCellFaultsAsBefore) {
  TempDir dir;
  // Three cells against a cap of two, so this row by itself sets off the cell limit in the cases
  // that use it.
  const std::string three = R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><v>3</v></c></row>)";
  // Leaves worksheet and sheetData open, so each case can close them, close them wrongly or run on
  // past the size limit.
  const std::string head = std::string("<?xml version=\"1.0\"?><worksheet ") + kMainNs + "><sheetData>";
  struct Case {
    const char* name;
    std::string sheet;
    std::string expected;
  };
  // Each case holds two faults and expects the one of higher rank, wherever it stands: size over
  // markup, markup over cells. In the first, the missing worksheet end tag wins though the cap is
  // passed earlier. The last case has two cell faults, and there the one that comes first in the
  // sheet is reported.
  const std::vector<Case> cases = {
      {"cap reached, then broken markup", head + three + "</sheetData>",
       "파일이 손상되었습니다: xl/worksheets/sheet1.xml: Start-end tags mismatch"},
      {"bad row number, then broken markup", head + R"(<row r="0"/>)" + three + "</row></sheetData></worksheet>",
       "파일이 손상되었습니다: xl/worksheets/sheet1.xml: Start-end tags mismatch"},
      {"broken markup, then over the size limit", head + "</row>" + std::string(2u << 20, ' '),
       "파일이 너무 큽니다: xl/worksheets/sheet1.xml 가 1 MiB 를 넘습니다"},
      {"cap reached, then over the size limit", head + three + "</sheetData></worksheet>" + std::string(2u << 20, ' '),
       "파일이 너무 큽니다: xl/worksheets/sheet1.xml 가 1 MiB 를 넘습니다"},
      {"bad cell place, then the cap", head + R"(<row r="1"><c r="1A"><v>1</v></c></row>)" + three + "</sheetData></worksheet>",
       "파일이 손상되었습니다: 셀 위치 1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write_sheet_file(dir, "faults.xlsx", testing::write_zip({{"xl/workbook.xml", workbook_xml({"S"})},
                                                                         {"xl/_rels/workbook.xml.rels", rels_xml(1)},
                                                                         {"xl/worksheets/sheet1.xml", c.sheet}}));
    // 1 MiB per part and two cells. The padded cases carry 2 MiB of spaces, so they exceed the
    // size limit whatever else they contain.
    auto book = sheet::open_workbook(path, sheet::ReadLimits{1u << 20, 2});
    // Opening must succeed in each case, as the faults lie in the sheet part and belong to
    // range().
    ASSERT_TRUE(book) << book.error();
    auto range = book->range(0);
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error(), c.expected);
  }
}

}  // namespace
}  // namespace velmora
