#pragma once
// The one spreadsheet reader every import goes through: XLSX and XLSM (libzip; the sheets and the
// string table read as they inflate, the small parts with pugixml), ODS (libzip, content.xml read
// as it inflates) and XLS (BIFF8 and BIFF5 records of our own reading, from the compound file
// through libgsf). Open a workbook by its content (`open_workbook(path)`) or in the format the
// caller chose by extension, list its sheets, and read one sheet at a time as a sparse rectangle of
// cells, kept in about 16 bytes a cell and its text; the cell functions below turn cells into
// texts, dates and amounts. Errors are short Korean texts meant to fill a caller's "{}".
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace velmora::sheet {

enum class SheetFormat { kXlsx, kXls, kOds };

struct DateTimeSerial {
  double serial = 0;
  bool date1904 = false;
  bool operator==(const DateTimeSerial&) const = default;
};
struct IsoDateTime {
  std::string text;
  bool operator==(const IsoDateTime&) const = default;
};
struct IsoDuration {
  std::string text;
  bool operator==(const IsoDuration&) const = default;
};
struct CellError {
  std::string code;  // "#DIV/0!", "#N/A", ...
  bool operator==(const CellError&) const = default;
};

using Cell = std::variant<std::monostate, std::int64_t, double, std::string, bool, DateTimeSerial,
                          IsoDateTime, IsoDuration, CellError>;

// The rectangle from the first to the last row and column holding a non-empty cell. Cells are
// kept compactly: a record of 16 bytes each, their texts in one buffer (a shared string once).
class CellRange {
 public:
  struct Entry {
    std::uint32_t row = 0;  // 0-based sheet position
    std::uint32_t col = 0;
    Cell cell;
  };
  class Builder;  // the readers' (sheet/cell_cap.hpp)

  CellRange() = default;

  std::size_t first_row() const { return first_row_; }
  std::size_t first_col() const { return first_col_; }
  std::size_t height() const { return height_; }
  std::size_t width() const { return width_; }
  bool empty() const { return records_.empty(); }
  // Relative to the rectangle's top-left; an empty cell when nothing is stored there. The cell is
  // decoded once and kept for the range's life, so a caller may hold the reference: for a whole
  // sheet, `row` and `stored_entry` cost less. Not for use from two threads at once.
  const Cell& at(std::size_t row, std::size_t col) const;
  // One row of `width()` cells, relative to the rectangle.
  std::vector<Cell> row(std::size_t row) const;
  std::vector<std::vector<Cell>> rows() const;
  // The stored cells, by row then column (sheet positions), without the empty places between.
  std::size_t stored() const { return records_.size(); }
  Entry stored_entry(std::size_t index) const;

 private:
  enum class Kind : std::uint8_t {
    kInteger, kNumber, kFalse, kTrue, kSerial1900, kSerial1904, kText, kIsoDateTime, kIsoDuration, kError
  };
  // A place within XFD1048576, what the cell holds, and a number's bits or its text's offset.
  struct Record {
    std::uint32_t row;
    std::uint16_t col;
    Kind kind;
    std::uint64_t value;
  };
  Cell cell_of(const Record& record) const;

  // Sorted by row, then column. In blocks, so that a growing sheet is never copied whole.
  std::deque<Record> records_;
  std::string texts_;            // each text as its length (7 bits a byte) and its bytes
  mutable std::unordered_map<std::size_t, Cell> looked_up_;  // by record, what `at` answered
  std::size_t first_row_ = 0, first_col_ = 0, height_ = 0, width_ = 0;
};

// Limits against hostile files.
struct ReadLimits {
  std::uint64_t max_part_bytes = 100ull << 20;  // one inflated ZIP part
  std::uint64_t max_cells = 10'000'000;        // non-empty cells of one sheet
};

class WorkbookReader {
 public:
  virtual ~WorkbookReader() = default;
  virtual const std::vector<std::string>& sheet_names() const = 0;
  virtual Result<CellRange> range(std::size_t index) const = 0;
};

class Workbook {
 public:
  explicit Workbook(std::unique_ptr<WorkbookReader> reader) : reader_(std::move(reader)) {}
  const std::vector<std::string>& sheet_names() const { return reader_->sheet_names(); }
  Result<CellRange> range(std::size_t index) const;
  Result<CellRange> range(const std::string& name) const;

 private:
  std::unique_ptr<WorkbookReader> reader_;
};

// The reader's error texts; they fill the callers' "{}".
inline constexpr const char* kNotWorkbook = "스프레드시트 파일이 아닙니다";
inline constexpr const char* kDamaged = "파일이 손상되었습니다: {}";
inline constexpr const char* kEncrypted = "암호가 걸린 파일입니다";
inline constexpr const char* kTooLarge = "파일이 너무 큽니다: {}";

// Whether a reader's error is its refusal of something over a size cap (kTooLarge).
bool is_too_large(std::string_view error);

// The format by content; none for anything else.
std::optional<SheetFormat> sniff_sheet_format(const std::filesystem::path& path);
Result<Workbook> open_workbook(const std::filesystem::path& path, const ReadLimits& limits = {});
// The caller chose the format; content of another format fails.
Result<Workbook> open_workbook(const std::filesystem::path& path, SheetFormat format,
                               const ReadLimits& limits = {});

// Cells as texts, dates and numbers, the way every import reads them.
// The text of a cell: integers and whole floats in decimal, other floats in their shortest form,
// texts trimmed, booleans "Y"/"N", date serials and ISO date-times as "YYYY-MM-DD", the rest empty.
std::string cell_text(const Cell& cell);
// The date of a serial as "YYYY-MM-DD" (the 1900 leap-year slot folded in); empty out of range.
std::string serial_date_text(const DateTimeSerial& serial);
// A text read as year, month and day when its first three digit runs look like one
// ("2024.1.5" -> "2024-01-05"); otherwise the text unchanged.
std::string date_text_of(std::string_view text);
std::string cell_date_text(const Cell& cell);
// The ASCII digit runs of a text as numbers; a run too large for 32 bits is left out.
std::vector<std::uint32_t> digit_runs(std::string_view text);
// `cell_text` without any whitespace; header texts are compared in this form.
std::string cell_string(const Cell& cell);
// A copy of the row's cell in that column; none when the column was not found or the row is short.
std::optional<Cell> row_cell_text(const std::vector<Cell>& row, bool found, std::size_t index);
// Numbers as they are; a text by its digits, "-" and "." ("1,234,000원" -> 1234000); else none.
std::optional<double> cell_amount(const Cell& cell);

}  // namespace velmora::sheet
