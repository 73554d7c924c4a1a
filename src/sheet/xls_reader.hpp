#pragma once
#include <filesystem>

#include "sheet/sheet.hpp"

namespace velmora::sheet {

// Files larger than this are refused before they are read.
inline constexpr std::uintmax_t kMaxXlsBytes = 100ull << 20;

Result<Workbook> open_xls(const std::filesystem::path& path, const ReadLimits& limits);

}  // namespace velmora::sheet
