#pragma once
// Handlers of the table commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::table {

Result<json::Json> handle_table_scan(app::Call& call);

}  // namespace velmora::table
