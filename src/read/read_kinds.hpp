#pragma once
// The readers behind read_document_text, one per kind with a reader of its own.
#include <filesystem>
#include <string>

#include "read/read.hpp"
#include "sheet/sheet.hpp"

namespace velmora::read::detail {

// The cell's standard text: integers in decimal, other numbers in their shortest decimal form,
// "true"/"false", a date-time as the serial the reader keeps (or its ISO text where it keeps none),
// an error as its code, text unchanged.
std::string standard_cell_text(const sheet::Cell& cell);

Result<TextDocument> read_sheet_text(const std::filesystem::path& path);

}  // namespace velmora::read::detail
