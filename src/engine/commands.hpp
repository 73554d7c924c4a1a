#pragma once
// Command handlers of the model list and the loaded model (the dispatcher's table maps names to
// them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::engine {

Result<json::Json> handle_list_models(app::Call& call);
Result<json::Json> handle_refresh_models(app::Call& call);
Result<json::Json> handle_load_model(app::Call& call);
Result<json::Json> handle_auto_prepare(app::Call& call);
Result<json::Json> handle_unload_model(app::Call& call);
Result<json::Json> handle_analyze_model(app::Call& call);
Result<json::Json> handle_register_user_model(app::Call& call);
Result<json::Json> handle_run_benchmark(app::Call& call);

}  // namespace velmora::engine
