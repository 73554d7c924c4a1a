#pragma once
// Handlers of the count-line and count-day commands (the `line` argument is read by counter/line.hpp).
#include "counter/line.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::counter {

Result<json::Json> handle_count_line_get(app::Call& call);
Result<json::Json> handle_count_line_set(app::Call& call);
Result<json::Json> handle_count_days(app::Call& call);
Result<json::Json> handle_count_export(app::Call& call);

}  // namespace velmora::counter
