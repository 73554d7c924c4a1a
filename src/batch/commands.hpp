#pragma once
// Handlers of the batch commands (the command table maps names to them).
#include <optional>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::batch {

// The `items` argument's reader: nullopt when the record reads, else the fault.
std::optional<std::string> check_batch_item(const json::Json& value);

Result<json::Json> handle_batch_plan(app::Call& call);
Result<json::Json> handle_batch_cancel(app::Call& call);
Result<json::Json> handle_batch_pending(app::Call& call);
Result<json::Json> handle_batch_discard(app::Call& call);
Result<json::Json> handle_batch_start(app::Call& call);
Result<json::Json> handle_batch_resume(app::Call& call);

}  // namespace velmora::batch
