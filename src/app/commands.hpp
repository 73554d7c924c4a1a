#pragma once
// Handlers of the commands the shell answers itself (the dispatcher's table maps names to them).
#include "app/dispatcher.hpp"

namespace velmora::app {

Result<json::Json> handle_get_system_info(Call& call);
Result<json::Json> handle_blur_video_stop(Call& call);
Result<json::Json> handle_photo_default_out(Call& call);
Result<json::Json> handle_photo_presets(Call& call);
Result<json::Json> handle_photo_preview(Call& call);
Result<json::Json> handle_photo_run(Call& call);
Result<json::Json> handle_photo_stop(Call& call);
Result<json::Json> handle_storage_info(Call& call);
Result<json::Json> handle_set_storage_dir(Call& call);
Result<json::Json> handle_log_dir(Call& call);
Result<json::Json> handle_open_path(Call& call);
Result<json::Json> handle_open_url(Call& call);
Result<json::Json> handle_read_image_as_data_url(Call& call);

// Record readers used as argument checks.
std::optional<std::string> check_preset(const json::Json& v);
std::optional<std::string> check_photo_options(const json::Json& v);

// The full table of the 91 commands.
std::vector<CommandRow> command_table();

}  // namespace velmora::app
