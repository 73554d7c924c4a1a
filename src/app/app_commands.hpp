/*
 * Declares the handlers that the command table names without a namespace. They share one
 * signature, so a table row can hold any of them: arguments and application state both come
 * through the Call, and the answer is a JSON value or an error.
 */
#pragma once
// Handlers of the application's own commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::app {


Result<json::Json> handle_get_system_info(command::Call& call);
Result<json::Json> handle_storage_info(command::Call& call);
Result<json::Json> handle_set_storage_dir(command::Call& call);
Result<json::Json> handle_log_dir(command::Call& call);
Result<json::Json> handle_open_path(command::Call& call);
Result<json::Json> handle_open_url(command::Call& call);
Result<json::Json> handle_read_image_as_data_url(command::Call& call);
Result<json::Json> handle_set_cpu_only(command::Call& call);
Result<json::Json> handle_set_detect_fine(command::Call& call);
Result<json::Json> handle_our_biz_no(command::Call& call);
Result<json::Json> handle_set_our_biz_no(command::Call& call);

}  // namespace velmora::app
