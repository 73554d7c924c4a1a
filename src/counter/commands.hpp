#pragma once
// Handlers of the count-line and count-day commands.
#include <optional>
#include <string>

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

// The reader's verdict on a `Line` argument.
std::optional<std::string> check_line(const json::Json& v);

}  // namespace velmora::counter
