#pragma once
// Handlers of the webcam and results commands (the command table maps names to them).
#include <optional>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::camera {

Result<json::Json> handle_camera_start(app::Call& call);
Result<json::Json> handle_camera_frame(app::Call& call);
Result<json::Json> handle_camera_stop(app::Call& call);

Result<json::Json> handle_results_save(app::Call& call);
Result<json::Json> handle_results_log_counts(app::Call& call);
Result<json::Json> handle_results_dir(app::Call& call);

Result<json::Json> handle_ipcam_addon_status(app::Call& call);
Result<json::Json> handle_ipcam_install_addon(app::Call& call);
Result<json::Json> handle_ipcam_list(app::Call& call);
Result<json::Json> handle_ipcam_save(app::Call& call);

Result<json::Json> handle_ipcam_start(app::Call& call);
Result<json::Json> handle_ipcam_stop(app::Call& call);
Result<json::Json> handle_ipcam_stop_all(app::Call& call);
Result<json::Json> handle_ipcam_running(app::Call& call);

// The reader's verdict on one `CameraConfig` (an object or an array of its three fields).
std::optional<std::string> check_camera_config(const json::Json& v);

// The reader's verdict on one element of `counts`.
std::optional<std::string> check_count_row(const json::Json& v);

}  // namespace velmora::camera
