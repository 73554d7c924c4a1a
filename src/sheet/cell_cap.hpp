#pragma once
// The readers' common step: keep a valued cell, up to the sheet's cap of non-empty cells.
#include <fmt/format.h>

#include "sheet/sheet.hpp"

namespace velmora::sheet {

// The largest sheet any format may describe: XFD1048576.
inline constexpr std::uint64_t kSheetRowLimit = 1048576;
inline constexpr std::uint64_t kSheetColLimit = 16384;

inline std::string too_many_cells(const ReadLimits& limits) {
  return fmt::format(kTooLarge, fmt::format("셀이 {} 개를 넘습니다", limits.max_cells));
}

// False once the cap is reached; an empty cell is passed over.
inline bool keep_cell(std::vector<CellRange::Entry>& entries, const ReadLimits& limits, std::uint32_t row,
                      std::uint32_t col, Cell cell) {
  if (std::holds_alternative<std::monostate>(cell)) return true;
  if (entries.size() >= limits.max_cells) return false;
  entries.push_back({row, col, std::move(cell)});
  return true;
}

}  // namespace velmora::sheet
