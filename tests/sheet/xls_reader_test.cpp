// The XLS reader on workbooks written by tests/fixtures/sheets/make_xls.py, and on workbook
// streams built record by record here for the forms that writer does not make.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "mask_doc/compound_file.hpp"
#include "sheet/sheet.hpp"
#include "sheet/xls_reader.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using sheet::Cell;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// ---- Workbook streams built record by record ----------------------------------------------------

void put16(Bytes& b, std::uint32_t v) {
  // Low byte first, and the casts drop whatever lies above bit 15, so a larger value loses its
  // high half without notice. 16384 comes out as 00 40.
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Built from two put16 calls with the low half first, which keeps the whole value little-endian:
// 0x00030201 gives 01 02 03 00.
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Doubles go through here as raw bits, so the low word must come first for the reader to find sign
// and exponent in the last two bytes.
void put64(Bytes& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v));
  put32(b, static_cast<std::uint32_t>(v >> 32));
}
// Returns a fresh buffer and leaves its arguments alone, which is why callers can write out =
// cat({out, more}) with the target among the parts.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Copies the chars one to one with no recoding, so the text given should be ASCII if it is to read
// the same in BIFF8 and in a code page.
Bytes latin(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The length field counts the body only, not the four header bytes. It is 16 bits wide, so a body
// over 65535 bytes would get a wrapped length.
Bytes record(std::uint16_t id, const Bytes& body) {
  Bytes out;
  put16(out, id);
  put16(out, static_cast<std::uint32_t>(body.size()));
  return cat({out, body});
}
// The body is 16 bytes for BIFF8 and 8 for the older form, with the fields after version and kind
// left zero. With its header the record takes 20 or 12 bytes, which workbook_stream counts on
// through size().
Bytes bof(std::uint16_t version, std::uint16_t kind) {
  Bytes body;
  put16(body, version);
  put16(body, kind);
  body.resize(version == 0x0600 ? 16 : 8, 0);
  return record(0x0809, body);
}
Bytes eof() { return record(0x000A, {}); }
// row, column, xf: the start of every cell record.
Bytes at(std::uint16_t row, std::uint16_t col, std::uint16_t xf = 0) {
  // Six bytes in all. xf is an index into the XF records in the order the globals hold them, not a
  // format id, so 0 means the first one.
  Bytes b;
  put16(b, row);
  put16(b, col);
  put16(b, xf);
  return b;
}
// The value follows the cell head as the eight bytes of the IEEE double, with no conversion, so
// the test compares exactly what it wrote.
Bytes number(std::uint16_t row, std::uint16_t col, double v, std::uint16_t xf = 0) {
  Bytes b = at(row, col, xf);
  put64(b, std::bit_cast<std::uint64_t>(v));
  return record(0x0203, b);
}
// Takes v already encoded. Bit 1 marks a 30-bit integer and bit 0 a value in hundredths; without
// bit 1 the upper 30 bits are the top of a double. So 42 << 2 | 2 reads as 42, and 123 << 2 | 3 as
// 1.23.
Bytes rk(std::uint16_t row, std::uint16_t col, std::uint32_t v, std::uint16_t xf = 0) {
  Bytes b = at(row, col, xf);
  put32(b, v);
  return record(0x027E, b);
}
// A BIFF8 string of 8-bit characters with a 16-bit count.
Bytes narrow16(std::string_view s) {
  // The zero byte after the count is the flag byte that says 8-bit characters; "plain" becomes 05
  // 00 00 and then its five letters.
  Bytes b;
  put16(b, static_cast<std::uint32_t>(s.size()));
  b.push_back(0);
  return cat({b, latin(s)});
}
// Only the number format id at bytes 2 and 3 is filled in; fonts, borders and the rest stay zero.
// Cells refer to this record by its position among its kind.
Bytes xf(std::uint16_t format) {
  Bytes b(20, 0);
  b[2] = static_cast<std::uint8_t>(format);
  b[3] = static_cast<std::uint8_t>(format >> 8);
  return record(0x00E0, b);
}
// Ties an id to a format code. An XF record picks it up by carrying the same id, as xf(164) does
// for format(164, ...).
Bytes format(std::uint16_t id, std::string_view code) {
  Bytes b;
  put16(b, id);
  return record(0x041E, cat({b, narrow16(code)}));
}

// A BIFF8 (or BIFF5) workbook stream: the globals, then each sheet's records between BOF and EOF.
// Sheet names are 8-bit (BIFF8: compressed characters).
Bytes workbook_stream(const Bytes& globals, const std::vector<std::pair<std::string, Bytes>>& sheets,
                      std::uint16_t version = 0x0600) {
  // The record's size depends on the name and the version but not on the offset. The layout below
  // relies on that, since it measures these records before the offsets are known.
  const auto bound_sheet = [&](std::uint32_t offset, const std::string& name) {
    Bytes b;
    put32(b, offset);
    put16(b, 0);
    b.push_back(static_cast<std::uint8_t>(name.size()));
    if (version == 0x0600) b.push_back(0);
    return record(0x0085, cat({b, latin(name)}));
  };
  // Finds where the first sheet's BOF will land before anything is written. For BIFF8 with empty
  // globals and one sheet "S" that is 20 for BOF, 4 for EOF and 13 for the sheet entry, so 37.
  std::size_t offset = bof(version, 5).size() + globals.size() + eof().size();
  // A dummy offset of 0 is enough here, as only the size is taken.
  for (const auto& [name, cells] : sheets) offset += bound_sheet(0, name).size();
  Bytes out = cat({bof(version, 5), globals});
  Bytes bodies;
  for (const auto& [name, cells] : sheets) {
    // bodies.size() has to be read before this sheet is appended: at this point it is the distance
    // from the first sheet's BOF to this one's.
    out = cat({out, bound_sheet(static_cast<std::uint32_t>(offset + bodies.size()), name)});
    bodies = cat({bodies, bof(version, 0x10), cells, eof()});
  }
  // The EOF between the two parts closes the globals; its four bytes are already in the offsets,
  // so nothing else may be put in here.
  return cat({out, eof(), bodies});
}

std::filesystem::path write_xls(const TempDir& dir, const std::string& name, const Bytes& stream,
                                const std::string& stream_name = "Workbook") {
  // Failures abort instead of using ASSERT, because gtest's fatal assertions work only in
  // functions that return void and this one returns the path.
  auto writer = mask_doc::detail::CfbWriter::create(3, {});
  if (!writer || !writer->add_stream({stream_name}, stream)) std::abort();
  auto bytes = writer->finish();
  if (!bytes) std::abort();
  const auto path = dir / name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // caller opens the path. An existing file of that name is replaced.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  return path;
}

// The other fixture workbooks are found through this path's parent directory, so they have to stay
// beside table.xls.
const std::filesystem::path kXlsTable = std::filesystem::path(VELMORA_FIXTURES_DIR) / "sheets" / "table.xls";

TEST(XlsReader, ReadsKindsAndSheetNames) {
  auto book = sheet::open_workbook(kXlsTable, sheet::SheetFormat::kXls);
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"매출", "둘째"}));
  auto range = book->range(0);
  ASSERT_TRUE(range) << range.error();
  ASSERT_EQ(range->height(), 2u);
  ASSERT_EQ(range->width(), 3u);
  EXPECT_EQ(range->at(0, 0), Cell{std::string("품목")});
  EXPECT_EQ(range->at(0, 1), Cell{2.5});
  // This reader hands dates over as finished ISO text, unlike the XLSX reader, whose tests expect
  // a serial number with the date mode beside it.
  EXPECT_EQ(range->at(0, 2), Cell{sheet::IsoDateTime{"2024-01-05"}});
  // The same texts the XLSX and ODS forms of this table give.
  const std::vector<std::string> texts = {sheet::cell_text(range->at(1, 0)), sheet::cell_text(range->at(1, 1)),
                                          sheet::cell_text(range->at(1, 2))};
  EXPECT_EQ(texts, (std::vector<std::string>{"3", "", "두  줄"}));
  // A sheet without cells is a success with an empty range, not an error.
  auto empty = book->range("둘째");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST(XlsReader, BrokenAndOversizedFilesGiveTheReadersError) {
  TempDir dir;
  std::ifstream in(kXlsTable, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto cut = dir / "cut.xls";
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
  auto cut_book = sheet::open_workbook(cut);
  ASSERT_FALSE(cut_book);
  // rfind with position 0 tests for a prefix, so the detail that follows the general message is
  // left open.
  EXPECT_EQ(cut_book.error().rfind("파일이 손상되었습니다", 0), 0u) << cut_book.error();

  // An OLE file past the size limit is refused before it is read (the file is sparse).
  const auto big = dir / "big.xls";
  // The first eight bytes are the OLE signature, enough for the format to be recognised by
  // content. The resize then makes the file one byte longer than the limit.
  std::ofstream(big, std::ios::binary) << whole.substr(0, 8);
  std::filesystem::resize_file(big, sheet::kMaxXlsBytes + 1);
  auto big_book = sheet::open_workbook(big);
  ASSERT_FALSE(big_book);
  EXPECT_EQ(big_book.error(), "파일이 너무 큽니다: 100 MiB 를 넘습니다");

  // A sheet claiming more rows than any sheet holds is refused at once; the other sheet still reads.
  auto bogus = sheet::open_workbook(kXlsTable.parent_path() / "bogus_dimensions.xls", sheet::SheetFormat::kXls);
  ASSERT_TRUE(bogus) << bogus.error();
  // Opening succeeds although the second sheet is bad; its claimed size counts only when its range
  // is asked for. The claim of 3000000000 rows fits an unsigned 32-bit field but not a signed one,
  // and the message must show it unchanged.
  auto claimed = bogus->range(1);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), "파일이 손상되었습니다: 시트 크기 3000000000×0");
  // Read after the failed sheet on purpose: one refused range must leave the workbook usable.
  EXPECT_TRUE(bogus->range(0));

  // An input that once crashed the reading library: its second sheet's records run past the end
  // of the stream, and only that sheet is refused.
  auto crash = sheet::open_workbook(kXlsTable.parent_path() / "freexl_crash.xls");
  ASSERT_TRUE(crash) << crash.error();
  EXPECT_TRUE(crash->range(0));
  auto past_end = crash->range(1);
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error(), "파일이 손상되었습니다: 레코드 0x1200 가 41472 바이트로 스트림 끝을 넘습니다");
}

// Shared strings across CONTINUE records: characters that go on after a border with a flag byte of
// their own (8-bit, then 16-bit), rich-text runs and extended data skipped even across a border.
Bytes split_shared_strings() {
  // The second count, 4, is the number of strings that follow; label cells point at them as 0 to
  // 3.
  Bytes head;
  put32(head, 5);
  put32(head, 4);
  Bytes first = cat({head, narrow16("plain")});
  // "ABC" then "가나" after the border, now 16-bit.
  put16(first, 5);
  // The string announces five characters but only three fit before the record ends, so the reader
  // has to carry the remaining two over the border.
  first.push_back(0x00);
  first = cat({first, latin("ABC")});
  // The leading 0x01 is the flag byte repeated after the border, now meaning 16-bit. AC00 and B098
  // follow low byte first and complete the five characters.
  Bytes second = {0x01, 0x00, 0xAC, 0x98, 0xB0};
  // Rich text: two runs of four bytes, the second run in the next record.
  put16(second, 4);
  // Flag 0x08 announces rich-text runs, whose count comes before the characters. Two runs make
  // eight bytes, six in this record and two in the next.
  second.push_back(0x08);
  put16(second, 2);
  second = cat({second, latin("bold"), Bytes(6, 0xEE)});
  // No flag byte opens this record, because the border falls in run data and not in characters. A
  // reader that took one here would be a byte off for the string after it.
  Bytes third(2, 0xEE);
  // Extended data of three bytes after the characters.
  put16(third, 3);
  // Flag 0x04 puts a 32-bit size before the characters, and that many bytes after them have to be
  // skipped. The 0xEE filler would show up in the text if they were not.
  third.push_back(0x04);
  put32(third, 3);
  third = cat({third, latin("ext"), Bytes(3, 0xEE)});
  return cat({record(0x00FC, first), record(0x003C, second), record(0x003C, third)});
}

TEST(XlsReader, ReadsEveryRecordKind) {
  TempDir dir;
  // xf 0 general, 1 a built-in date, 2 a custom date-time, 3 a custom time, 4 a quoted "d" (no
  // date), 5 the built-in date-time without a FORMAT record.
  const Bytes globals = cat({format(164, "yyyy-mm-dd hh:mm"), format(165, "[h]:mm:ss"), format(166, "\"d\"0"),
                             xf(0), xf(14), xf(164), xf(165), xf(166), xf(22), split_shared_strings()});
  auto label_sst = [](std::uint16_t row, std::uint32_t index) {
    Bytes b = at(row, 0);
    put32(b, index);
    return record(0x00FD, b);
  };
  Bytes mulrk = at(9, 1, 0);
  // Cuts off the xf that at() adds: a MULRK record has row and first column once, then an xf with
  // each value.
  mulrk.resize(4);
  for (std::uint32_t v : {7u << 2 | 2, 1234u << 2 | 3, 45296u << 2 | 2}) {
    // Only the third value gets the date format, which shows that xf is taken per value and not
    // once for the record.
    put16(mulrk, v == (45296u << 2 | 2) ? 1 : 0);
    put32(mulrk, v);
  }
  // The last column ends the record. Columns 1 to 3 agree with the three values written above.
  put16(mulrk, 3);
  // The expression is left empty, so the cached result is all there is to read. result holds the
  // eight bytes of a double or a marker made by special().
  auto formula = [](std::uint16_t row, std::uint64_t result, std::uint16_t xf_index = 0) {
    Bytes b = at(row, 1, xf_index);
    put64(b, result);
    put16(b, 0);
    put32(b, 0);
    put16(b, 0);  // an empty expression
    return record(0x0006, b);
  };
  // Top bits of 0xFFFF mark a result that is not a number. Byte 0 then gives the kind (0 string, 1
  // boolean, 2 error) and byte 2 the value, so special(2, 0x2A) is 0xFFFF0000002A0002 and reads as
  // #N/A.
  auto special = [](std::uint8_t kind, std::uint8_t value) {
    return std::uint64_t{kind} | std::uint64_t{value} << 16 | 0xFFFFull << 48;
  };
  // Booleans and errors share this record, and the last byte tells them apart: value 1 with flag 0
  // is true, value 7 with flag 1 is #DIV/0!.
  auto boolerr = [](std::uint16_t row, std::uint8_t value, std::uint8_t is_error) {
    return record(0x0205, cat({at(row, 2), Bytes{value, is_error}}));
  };
  Bytes string_record;
  put16(string_record, 2);
  string_record.push_back(0x01);
  string_record = cat({string_record, Bytes{0x69, 0xD5, 0xC4, 0xAC}});  // "합계"
  // The STRING record must directly follow the formula of row 15, which itself says only that its
  // result is text. For the RK doubles the upper word of 2.5 is 0x40040000 with both flag bits
  // clear, and that of 250.0 with bit 0 set reads as 2.5. The fraction .5625 of a day is 13:30.
  const Bytes cells = cat({
      label_sst(0, 0), label_sst(1, 1), label_sst(2, 2), label_sst(3, 3),
      number(4, 1, 2.5), rk(5, 1, 42u << 2 | 2), rk(5, 2, 123u << 2 | 3),
      rk(6, 1, static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(2.5) >> 32)),
      rk(6, 2, static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(250.0) >> 32) | 1),
      rk(7, 1, static_cast<std::uint32_t>(-3) << 2 | 2),
      number(8, 1, 45296.5625, 2), number(8, 2, 0.5625, 3), number(8, 3, 7, 4), number(8, 4, 45296.25, 5),
      record(0x00BD, mulrk), rk(10, 1, 45296u << 2 | 2, 1),
      record(0x0204, cat({at(11, 1), narrow16("label")})), record(0x0201, at(11, 2)),
      boolerr(12, 1, 0), boolerr(13, 0x07, 1),
      formula(14, std::bit_cast<std::uint64_t>(45296.0), 1), formula(15, special(0, 0)), record(0x0207, string_record),
      formula(16, special(1, 1)), formula(17, special(2, 0x2A)), formula(18, std::bit_cast<std::uint64_t>(-1.5)),
  });
  const auto path = write_xls(dir, "kinds.xls", workbook_stream(globals, {{"S", cells}}));
  auto book = sheet::open_workbook(path, sheet::SheetFormat::kXls);
  ASSERT_TRUE(book) << book.error();
  auto range = book->range("S");
  ASSERT_TRUE(range) << range.error();
  struct Case {
    const char* name;
    std::size_t row, col;
    Cell expected;
  };
  // Comparison includes the type a cell holds, so a whole RK value must be an int64 while a NUMBER
  // record stays a double even for 7.
  const std::vector<Case> cases = {
      {"shared string", 0, 0, std::string("plain")},
      {"string going on 16-bit after a CONTINUE", 1, 0, std::string("ABC가나")},
      {"rich text across a CONTINUE", 2, 0, std::string("bold")},
      {"extended data", 3, 0, std::string("ext")},
      {"NUMBER", 4, 1, 2.5},
      {"RK integer", 5, 1, std::int64_t{42}},
      {"RK integer in hundredths", 5, 2, 1.23},
      {"RK double", 6, 1, 2.5},
      {"RK double in hundredths", 6, 2, 2.5},
      {"RK negative integer", 7, 1, std::int64_t{-3}},
      {"custom date-time", 8, 1, sheet::IsoDateTime{"2024-01-05 13:30:00"}},
      {"custom time, brackets passed over", 8, 2, sheet::IsoDateTime{"13:30:00"}},
      {"quoted letter is no date", 8, 3, 7.0},
      {"built-in date-time", 8, 4, sheet::IsoDateTime{"2024-01-05 06:00:00"}},
      {"MULRK first", 9, 1, std::int64_t{7}},
      {"MULRK second", 9, 2, 12.34},
      {"MULRK date", 9, 3, sheet::IsoDateTime{"2024-01-05"}},
      {"RK date", 10, 1, sheet::IsoDateTime{"2024-01-05"}},
      {"LABEL", 11, 1, std::string("label")},
      {"BLANK", 11, 2, Cell{}},
      {"boolean", 12, 2, true},
      {"error", 13, 2, sheet::CellError{"#DIV/0!"}},
      {"formula number as a date", 14, 1, sheet::IsoDateTime{"2024-01-05"}},
      {"formula string from the STRING record", 15, 1, std::string("합계")},
      {"formula boolean", 16, 1, true},
      {"formula error", 17, 1, sheet::CellError{"#N/A"}},
      {"formula number", 18, 1, -1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table gives sheet positions and at() counts from the range's corner. Here the range
    // starts at row 0, column 0, so the subtraction changes nothing until the cells do.
    EXPECT_EQ(range->at(c.row - range->first_row(), c.col - range->first_col()), c.expected);
  }
}

TEST(XlsReader, DatesFollowTheWorkbookDateMode) {
  TempDir dir;
  struct Case {
    const char* name;
    bool date1904;
    double serial;
    std::string expected;
  };
  // Serial 60 is the 29 February 1900 that never was, so 61 has to be 1 March and not 2 March. The
  // 1904 count starts 1462 days later: 43834 there is the same day as 45296 in the 1900 mode.
  const std::vector<Case> cases = {
      {"1900: first day", false, 1, "1900-01-01"},
      {"1900: after the leap-year slot", false, 61, "1900-03-01"},
      {"1900: a day in 2024", false, 45296, "2024-01-05"},
      {"1900: past 2100-02-28", false, 73110, "2100-03-01"},
      {"1904: first day", true, 0, "1904-01-01"},
      {"1904: the same day in 2024", true, 45296 - 1462, "2024-01-05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes mode;
    put16(mode, c.date1904 ? 1 : 0);
    // xf(0) is there to take index 0, so that the cell's index 1 lands on the built-in date
    // format.
    const Bytes globals = cat({record(0x0022, mode), xf(0), xf(14)});
    // Each case overwrites the same file, so it must be written before the open that follows.
    const auto path = write_xls(dir, "dates.xls", workbook_stream(globals, {{"S", number(0, 0, c.serial, 1)}}));
    auto book = sheet::open_workbook(path);
    ASSERT_TRUE(book) << book.error();
    auto range = book->range(0);
    ASSERT_TRUE(range) << range.error();
    EXPECT_EQ(range->at(0, 0), Cell{sheet::IsoDateTime{c.expected}});
  }
}

TEST(XlsReader, OlderBookStreamsReadInTheirCodePage) {
  TempDir dir;
  Bytes codepage;
  put16(codepage, 949);
  Bytes label = at(0, 0);
  // The older form counts bytes and has no flag byte: five bytes here become three characters.
  put16(label, 5);
  label = cat({label, Bytes{0xC7, 0xD5, 0xB0, 0xE8, 0xFF}});  // "합계" in CP949, then a byte it has not
  const auto path = write_xls(
      dir, "biff5.xls", workbook_stream(record(0x0042, codepage), {{"Old", record(0x0204, label)}}, 0x0500), "Book");
  auto book = sheet::open_workbook(path);
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), std::vector<std::string>{"Old"});
  auto range = book->range(0);
  ASSERT_TRUE(range) << range.error();
  // A byte that does not decode becomes one replacement character, and the text before it is kept.
  EXPECT_EQ(range->at(0, 0), Cell{std::string("합계\uFFFD")});
}

TEST(XlsReader, DamagedEncryptedAndHugeStreamsGiveTheReadersError) {
  TempDir dir;
  // The prefix tells whether the fault came up while opening or only when the first sheet was
  // read, so the table pins the stage as well as the message.
  const auto error_of = [&](const Bytes& stream, const std::string& stream_name = "Workbook",
                            const sheet::ReadLimits& limits = {}) -> std::string {
    auto book = sheet::open_workbook(write_xls(dir, "bad.xls", stream, stream_name), limits);
    if (!book) return "open: " + book.error();
    auto range = book->range(0);
    return range ? "read" : "range: " + range.error();
  };
  Bytes past_end = record(0x0203, at(0, 0));
  // Only the low length byte is changed. Behind the header lie six body bytes and the sheet's
  // four-byte EOF, far less than 64.
  past_end[2] = 0x40;  // a length of 64 over 6 bytes
  Bytes cut_string;
  put32(cut_string, 1);
  put32(cut_string, 1);
  cut_string = cat({cut_string, narrow16("whole")});
  // Leaves three of the five announced characters. record() takes its length from the shortened
  // body, so the record itself is well formed and only the string inside is short.
  cut_string.resize(cut_string.size() - 2);
  Bytes many;
  for (std::uint16_t c = 0; c < 4; ++c) many = cat({many, rk(0, c, 1u << 2 | 2)});
  // Column 16383 is XFD counted from zero, so the first of the two values still fits and the
  // second falls at 16384, just outside.
  Bytes wide = at(0, 16383, 0);
  wide.resize(4);
  for (int i = 0; i < 2; ++i) {
    put16(wide, 0);
    put32(wide, 1u << 2 | 2);
  }
  put16(wide, 16384);
  struct Case {
    const char* name;
    Bytes stream;
    std::string stream_name;
    sheet::ReadLimits limits;
    std::string expected;
  };
  // Faults in the globals stop the open, while those in a sheet's records wait for range(). The
  // "EncryptedPackage" bytes are plain filler, since that case turns on the stream's name.
  const std::vector<Case> cases = {
      {"record longer than the stream", workbook_stream({}, {{"S", past_end}}), "Workbook", {},
       "range: 파일이 손상되었습니다: 레코드 0x0203 가 64 바이트로 스트림 끝을 넘습니다"},
      {"shared string cut short", workbook_stream(record(0x00FC, cut_string), {{"S", {}}}), "Workbook", {},
       "open: 파일이 손상되었습니다: 공유 문자열 0 이 잘렸습니다"},
      {"no BOF first", cat({eof(), eof()}), "Workbook", {}, "open: 파일이 손상되었습니다: BOF 레코드가 없습니다"},
      {"encrypted", workbook_stream(record(0x002F, Bytes(6, 0)), {{"S", {}}}), "Workbook", {},
       "open: 암호가 걸린 파일입니다"},
      {"no workbook stream", workbook_stream({}, {{"S", {}}}), "WordDocument", {},
       "open: 스프레드시트 파일이 아닙니다"},
      {"password-protected xlsx", Bytes(64, 0x5A), "EncryptedPackage", {}, "open: 암호가 걸린 파일입니다"},
      {"more cells than the cap", workbook_stream({}, {{"S", many}}), "Workbook", {.max_cells = 3},
       "range: 파일이 너무 큽니다: 셀이 3 개를 넘습니다"},
      {"column past XFD", workbook_stream({}, {{"S", record(0x00BD, wide)}}), "Workbook", {},
       "range: 파일이 손상되었습니다: 열이 XFD 를 넘습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.stream, c.stream_name, c.limits), c.expected);
  }
}

}  // namespace
}  // namespace velmora
