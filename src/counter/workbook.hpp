#pragma once
// The people-count workbook: one sheet per camera, a row per recorded day with its totals and the
// "in" count of each hour, and a totals row.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace velmora::counter {

// [camera id, camera name]: the id selects the day files, the name names the sheet.
using CountExportCamera = std::pair<std::string, std::string>;

Result<void> export_counts_xlsx(const std::filesystem::path& counts_folder, const std::vector<CountExportCamera>& cams,
                                const std::string& from, const std::string& to, const std::filesystem::path& out);

// The camera name as a sheet name: []:*?/\ dropped, apostrophes at either end dropped, the first 28
// characters, "카메라" when nothing is left.
std::string count_sheet_name(std::string_view camera_name);

}  // namespace velmora::counter
