#pragma once
// Handlers of the camera commands, each defined in the commands.cpp of its job's folder: webcam/,
// results/, addon/ (the ffmpeg add-on) and ipcam/. The command table maps names to them, and its
// rules read their argument records with the readers of camera_list.hpp and results_store.hpp.
#include "camera/ipcam/camera_list.hpp"
#include "camera/results/results_store.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::camera {

Result<json::Json> handle_camera_start(command::Call& call);
Result<json::Json> handle_camera_frame(command::Call& call);
Result<json::Json> handle_camera_stop(command::Call& call);

Result<json::Json> handle_results_save(command::Call& call);
Result<json::Json> handle_results_log_counts(command::Call& call);
Result<json::Json> handle_results_dir(command::Call& call);

Result<json::Json> handle_ipcam_addon_status(command::Call& call);
Result<json::Json> handle_ipcam_install_addon(command::Call& call);
Result<json::Json> handle_ipcam_list(command::Call& call);
Result<json::Json> handle_ipcam_save(command::Call& call);

Result<json::Json> handle_ipcam_start(command::Call& call);
Result<json::Json> handle_ipcam_stop(command::Call& call);
Result<json::Json> handle_ipcam_stop_all(command::Call& call);
Result<json::Json> handle_ipcam_running(command::Call& call);

}  // namespace velmora::camera
