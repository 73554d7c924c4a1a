#pragma once
// XLS workbooks: the "Workbook" (BIFF8) or "Book" (BIFF5) stream of the compound file, read with
// libgsf, then its records by our own reading (biff_records.hpp). Numbers, texts (shared, inline,
// formulas' cached strings), booleans and errors keep their kinds; numbers in a date or time format
// become ISO texts by the workbook's date mode. Blank cells are left out, every sheet is listed
// (hidden ones too), and an encrypted workbook is refused.
#include <filesystem>

#include "sheet/sheet.hpp"

namespace velmora::sheet {

// Files larger than this are refused before they are read.
inline constexpr std::uintmax_t kMaxXlsBytes = 100ull << 20;

Result<Workbook> open_xls(const std::filesystem::path& path, const ReadLimits& limits);

}  // namespace velmora::sheet
