#pragma once
// Result lists sent back by the page: their reader and the two exports (JSON Lines, CSV summary).
// Both exports write beside the target and rename over it, so a failed export leaves an existing
// file as it was.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::batch {

// One `ProcessResult` from its JSON object; the error is the reader's description of the first
// refused value ("missing field `model_id`", "invalid value: integer `-1`, expected u32").
Result<records::ProcessResult> read_process_result(const json::Json& value);

// The whole `results` array; one refused element refuses the list.
Result<std::vector<records::ProcessResult>> read_process_result_list(const json::Json& results);

// A float as the CSV writes it: the shortest text that reads back as `v`, plain decimal with a
// fraction part from 1e-5 up to below 1e16, exponent form (1e16, 9.999999747378752e-6) outside.
std::string csv_float(double v);

// The CSV text of one cell, quoted where it has to be; a leading "=", "+", "-", "@", tab or CR
// gets a "'" first so a spreadsheet program does not take the cell for a formula.
void append_csv_text(std::string& out, std::string_view text);

// Writes the list and answers "JSONL {}건 저장 → {}" / "CSV {}건 저장 → {}" with `path` unchanged.
Result<std::string> export_jsonl(std::span<const records::ProcessResult> results, const std::string& path);
Result<std::string> export_csv(std::span<const records::ProcessResult> results, const std::string& path);

}  // namespace velmora::batch
