/*
 * Declares the entry point that opens an XLSX workbook within given limits.
 */
#pragma once
#include <filesystem>

#include "sheet/number_format.hpp"
#include "sheet/sheet.hpp"

namespace velmora::sheet {

Result<Workbook> open_xlsx(const std::filesystem::path& path, const ReadLimits& limits);

}  // namespace velmora::sheet
