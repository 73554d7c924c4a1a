// The cell functions every import reads workbooks with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/sheet.hpp"

namespace velmora {
namespace {

using sheet::Cell;

// Runs each kind of cell through three readings: text, date text and amount. The first two agree
// except where a string can be read as a date: " 2024.1.5 " gives 2024.1.5 as text but 2024-01-05
// as date text.
TEST(SheetCells, TextsDatesAndAmountsOfEveryKind) {
  struct Case {
    const char* name;
    Cell cell;
    std::string text;
    std::string date_text;
    std::optional<double> amount;
  };
  // Serial 60 is the 29 February 1900 that spreadsheets count but the calendar lacks, so it shares
  // 1900-02-28 with 59, and 61 lands on 1 March. With the 1904 flag, 43538 names the same day as
  // 45000 without it, 1462 days apart. For 1e30 the text stops at the largest signed 64-bit
  // integer while the amount keeps the value.
  const std::vector<Case> cases = {
      {"empty", Cell{}, "", "", std::nullopt},
      {"integer", std::int64_t{-42}, "-42", "-42", -42.0},
      {"whole float", 3.0, "3", "3", 3.0},
      {"fraction", 2.5, "2.5", "2.5", 2.5},
      {"small fraction without exponent", 0.0001, "0.0001", "0.0001", 0.0001},
      {"huge float saturates", 1e30, "9223372036854775807", "9223372036854775807", 1e30},
      {"true", true, "Y", "Y", std::nullopt},
      {"false", false, "N", "N", std::nullopt},
      {"serial 1", sheet::DateTimeSerial{1, false}, "1900-01-01", "1900-01-01", std::nullopt},
      {"serial 59", sheet::DateTimeSerial{59, false}, "1900-02-28", "1900-02-28", std::nullopt},
      {"serial 60", sheet::DateTimeSerial{60, false}, "1900-02-28", "1900-02-28", std::nullopt},
      {"serial 61", sheet::DateTimeSerial{61, false}, "1900-03-01", "1900-03-01", std::nullopt},
      {"serial 45000", sheet::DateTimeSerial{45000, false}, "2023-03-15", "2023-03-15", std::nullopt},
      {"time of day keeps the date", sheet::DateTimeSerial{45000.99, false}, "2023-03-15", "2023-03-15", std::nullopt},
      {"1904 flag", sheet::DateTimeSerial{43538, true}, "2023-03-15", "2023-03-15", std::nullopt},
      {"serial out of range", sheet::DateTimeSerial{1e12, false}, "", "", std::nullopt},
      {"ISO date-time", sheet::IsoDateTime{"2024-01-05T10:20:30"}, "2024-01-05", "2024-01-05", std::nullopt},
      {"ISO duration", sheet::IsoDuration{"PT1H"}, "", "", std::nullopt},
      {"error", sheet::CellError{"#DIV/0!"}, "", "", std::nullopt},
      {"dotted date text", std::string(" 2024.1.5 "), "2024.1.5", "2024-01-05", std::nullopt},
      {"year not above 1900", std::string("1900-01-01"), "1900-01-01", "1900-01-01", std::nullopt},
      {"day the month lacks", std::string("2024-02-31"), "2024-02-31", "2024-02-31", std::nullopt},
      {"amount with separators and unit", std::string("1,234,000원"), "1,234,000원", "1,234,000원", 1234000.0},
      {"negative amount", std::string("-5,000"), "-5,000", "-5,000", -5000.0},
      {"text without digits", std::string("없음"), "없음", "없음", std::nullopt},
      {"malformed amount", std::string("1-2"), "1-2", "1-2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sheet::cell_text(c.cell), c.text);
    EXPECT_EQ(sheet::cell_date_text(c.cell), c.date_text);
    EXPECT_EQ(sheet::cell_amount(c.cell), c.amount);
  }
}

TEST(SheetCells, DigitRunsLeaveOutRunsPast32Bits) {
  // 007 reads as 7; 99999999999 doesn't fit 32 bits and is dropped whole, not cut short.
  EXPECT_EQ(sheet::digit_runs("a12b007c99999999999"), (std::vector<std::uint32_t>{12, 7}));
  // 4294967295 is the largest 32-bit value and stays; one more would wrap to 0, so it is left out.
  EXPECT_EQ(sheet::digit_runs("4294967295/4294967296"), (std::vector<std::uint32_t>{4294967295u}));
  EXPECT_TRUE(sheet::digit_runs("없음").empty());
}

TEST(SheetCells, CellStringDropsEveryWhiteSpace) {
  // U+3000 ideographic space and U+00A0 no-break space are White_Space too.
  EXPECT_EQ(sheet::cell_string(Cell{std::string(" 승 인\t번\u3000호\u00a0")}), "승인번호");
  // A cell that isn't a string gives the same text here as cell_text does.
  EXPECT_EQ(sheet::cell_string(Cell{2.5}), "2.5");
}

// The result is the cell itself, still the number 1.0 and not its text. A false flag gives nothing
// even for index 1, which exists; index 2 is one past this row of two cells.
TEST(SheetCells, RowCellTextGivesNothingForMissingColumns) {
  const std::vector<Cell> row = {std::string("a"), 1.0};
  EXPECT_EQ(sheet::row_cell_text(row, true, 1), Cell{1.0});
  EXPECT_EQ(sheet::row_cell_text(row, false, 1), std::nullopt);
  EXPECT_EQ(sheet::row_cell_text(row, true, 2), std::nullopt);
}

}  // namespace
}  // namespace velmora
