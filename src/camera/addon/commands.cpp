/*
 * Answers the two add-on commands, one reporting the state and one installing. Both first resolve
 * the application data folder, returning its error if there is none, and both end in the same
 * status JSON, so the page can treat the replies alike.
 */
#include "camera/commands.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "camera/addon/ffmpeg_addon.hpp"
#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/settings.hpp"
#include "util/log.hpp"

namespace velmora::camera {

using json::Json;

namespace {

// An unset PATH gives nothing, which stays distinct from a PATH that is set but empty. The view
// points into the environment itself, so it must not be kept across a change of PATH.
std::optional<std::string_view> process_path_list() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? std::optional<std::string_view>(path) : std::nullopt;
}

Json current_addon_status(command::AppContext& app, const std::filesystem::path& app_data) {
  return addon_status_json(addon_status(app_data, app.models_dir, process_path_list()));
}

}  // namespace

Result<Json> handle_ipcam_addon_status(command::Call& call) {
  const auto app_data = command::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  return current_addon_status(call.app(), *app_data);
}

Result<Json> handle_ipcam_install_addon(command::Call& call) {
  const auto app_data = command::app_data_dir(call.app().paths);
  if (!app_data) return fail(app_data.error());
  auto installed = logging::log_command_error("CCTV 확장팩 설치", install_ffmpeg_addon(*app_data, call.args().text("source")));
  if (!installed) return std::move(installed).take_error();
  logging::log_line("INFO", logging::format_capped("CCTV 확장팩 설치: {}", installed->string()));
  // The status is looked up afresh after the copy, so the reply shows which ffmpeg is found now.
  return current_addon_status(call.app(), *app_data);
}

}  // namespace velmora::camera
