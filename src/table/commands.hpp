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

Result<json::Json> handle_table_scan(command::Call& call);

}  // namespace velmora::table
