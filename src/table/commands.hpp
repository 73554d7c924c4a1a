#pragma once
// Handlers of the table commands (the command table maps names to them, and its rules read the
// `sheets` with read_sheet_in).
#include "table/workbook.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::table {

Result<json::Json> handle_table_save(command::Call& call);

// Sends "table-progress" {path, done, total} after every page; table_stop ends it between pages.
inline constexpr const char* kTableProgressEvent = "table-progress";
Result<json::Json> handle_table_scan(command::Call& call);
// Stops the scans of `path` under way; whether there was one.
Result<json::Json> handle_table_stop(command::Call& call);

}  // namespace velmora::table
