#pragma once
// Handlers of the camera commands, each defined in the commands.cpp of its job's folder: webcam/,
// results/, addon/ (the ffmpeg add-on) and ipcam/. The command table maps names to them, and its
// rules read their argument records with the readers of camera_list.hpp and results_store.hpp.
#include "camera/ipcam/camera_list.hpp"
#include "camera/results/results_store.hpp"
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

}  // namespace velmora::camera
