#pragma once
// The workbooks of an AI-ready run: 목록.xlsx, one row per input with its result, and a converted
// document's tables, one sheet each. Each is written beside its target and then renamed onto it.
#include <filesystem>
#include <vector>

#include "ready/convert.hpp"
#include "util/result.hpp"

namespace velmora::ready {

// Failures are the texts the run reports.
Result<void> write_list_workbook(const std::filesystem::path& target, const std::vector<ReadyItemSummary>& files);
Result<void> write_table_workbook(const std::filesystem::path& target, const std::vector<DocTable>& tables);

}  // namespace velmora::ready
