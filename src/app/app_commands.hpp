#pragma once
// Handlers of the application's own commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {

class Call;

Result<json::Json> handle_get_system_info(Call& call);
Result<json::Json> handle_storage_info(Call& call);
Result<json::Json> handle_set_storage_dir(Call& call);
Result<json::Json> handle_log_dir(Call& call);
Result<json::Json> handle_open_path(Call& call);
Result<json::Json> handle_open_url(Call& call);
Result<json::Json> handle_read_image_as_data_url(Call& call);
Result<json::Json> handle_set_cpu_only(Call& call);
Result<json::Json> handle_set_detect_fine(Call& call);
Result<json::Json> handle_our_biz_no(Call& call);
Result<json::Json> handle_set_our_biz_no(Call& call);

}  // namespace velmora::app
