#pragma once
// Handlers of the table commands (the command table maps names to them).
#include <optional>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::table {

// The command layer's check of one `sheets` entry (a `SheetIn`): nullopt when it reads.
std::optional<std::string> check_sheet_in(const json::Json& v);

Result<json::Json> handle_table_save(app::Call& call);

Result<json::Json> handle_table_scan(app::Call& call);

}  // namespace velmora::table
