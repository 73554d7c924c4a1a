#pragma once
// Handlers of the count-line and count-day commands (the `line` argument is read by counter/line.hpp).
#include "counter/line.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::counter {

Result<json::Json> handle_count_line_get(command::Call& call);
Result<json::Json> handle_count_line_set(command::Call& call);
Result<json::Json> handle_count_days(command::Call& call);
Result<json::Json> handle_count_export(command::Call& call);

}  // namespace velmora::counter
