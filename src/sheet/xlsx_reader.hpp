#pragma once
#include <filesystem>

#include "sheet/sheet.hpp"

namespace velmora::sheet {

Result<Workbook> open_xlsx(const std::filesystem::path& path, const ReadLimits& limits);

// Whether a number format shows a date or time: the built-in ids, or a custom code with date or
// time letters outside quotes and brackets.
bool is_date_format(int id, const std::string& code);

}  // namespace velmora::sheet
