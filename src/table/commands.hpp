#pragma once
// Handlers of the table commands (the command table maps names to them, and its rules read the
// `sheets` with read_sheet_in).
#include "table/workbook.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::table {

Result<json::Json> handle_table_save(app::Call& call);

Result<json::Json> handle_table_scan(app::Call& call);

}  // namespace velmora::table
