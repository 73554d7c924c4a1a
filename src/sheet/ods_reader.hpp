#pragma once
#include <filesystem>

#include "sheet/sheet.hpp"

namespace velmora::sheet {

Result<Workbook> open_ods(const std::filesystem::path& path, const ReadLimits& limits);

}  // namespace velmora::sheet
