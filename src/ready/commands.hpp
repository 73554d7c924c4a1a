#pragma once
// Handlers of the AI-ready commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::ready {

Result<json::Json> handle_ready_default_out(command::Call& call);
Result<json::Json> handle_ready_list(command::Call& call);
Result<json::Json> handle_ready_preview(command::Call& call);
Result<json::Json> handle_ready_run(command::Call& call);
Result<json::Json> handle_ready_stop(command::Call& call);

}  // namespace velmora::ready
