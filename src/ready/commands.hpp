#pragma once
// Handlers of the AI-ready commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::ready {

Result<json::Json> handle_ready_default_out(app::Call& call);
Result<json::Json> handle_ready_list(app::Call& call);
Result<json::Json> handle_ready_preview(app::Call& call);
Result<json::Json> handle_ready_run(app::Call& call);
Result<json::Json> handle_ready_stop(app::Call& call);

}  // namespace velmora::ready
