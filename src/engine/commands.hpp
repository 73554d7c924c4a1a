#pragma once
// Command handlers of the model list and the loaded model (the dispatcher's table maps names to
// them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::engine {

Result<json::Json> handle_list_models(command::Call& call);
Result<json::Json> handle_refresh_models(command::Call& call);
Result<json::Json> handle_load_model(command::Call& call);
Result<json::Json> handle_auto_prepare(command::Call& call);
Result<json::Json> handle_unload_model(command::Call& call);
Result<json::Json> handle_analyze_model(command::Call& call);
Result<json::Json> handle_register_user_model(command::Call& call);
Result<json::Json> handle_run_benchmark(command::Call& call);

}  // namespace velmora::engine
