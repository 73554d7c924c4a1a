#pragma once
// The readers' common step: keep a valued cell, up to the sheet's cap of non-empty cells, in the
// range's compact records.
#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "sheet/sheet.hpp"

namespace velmora::sheet {

// The largest sheet any format may describe: XFD1048576.
inline constexpr std::uint64_t kSheetRowLimit = 1048576;
inline constexpr std::uint64_t kSheetColLimit = 16384;

inline std::string too_many_cells(const ReadLimits& limits) {
  return fmt::format(kTooLarge, fmt::format("셀이 {} 개를 넘습니다", limits.max_cells));
}

// Cells in any order, within XFD1048576; a later cell for the same place wins. Each `add` answers
// false once the cap is reached; an empty cell is passed over.
class CellRange::Builder {
 public:
  explicit Builder(const ReadLimits& limits) : max_cells_(limits.max_cells) {}

  bool add(std::uint32_t row, std::uint32_t col, const Cell& cell);
  bool add_number(std::uint32_t row, std::uint32_t col, double value);
  bool add_serial(std::uint32_t row, std::uint32_t col, double serial, bool date1904);
  bool add_text(std::uint32_t row, std::uint32_t col, std::string_view text);
  // Item `index` of the workbook's string table: its text is stored once however often it is used.
  bool add_shared(std::uint32_t row, std::uint32_t col, std::size_t index, std::string_view text);
  // The cell added last once more at another place, its text not copied.
  bool repeat_last(std::uint32_t row, std::uint32_t col);
  // Cells added so far, a place taken twice counted twice.
  std::size_t size() const { return range_.records_.size(); }

  CellRange finish() &&;

 private:
  bool push(std::uint32_t row, std::uint32_t col, Kind kind, std::uint64_t value);
  bool push_text(std::uint32_t row, std::uint32_t col, Kind kind, std::string_view text);
  std::uint64_t store(std::string_view text);

  std::uint64_t max_cells_;
  CellRange range_;
  std::vector<std::uint64_t> shared_at_;  // offset + 1 of each string-table item stored so far
};

}  // namespace velmora::sheet
