#pragma once
// The shell's own commands: the storage folder, the log folder, opening paths and web addresses
// with the desktop, and reading a picture file into a data URL.
#include <filesystem>
#include <optional>
#include <string_view>

#include "command/app_paths.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::platform {
class Opener;
}

namespace velmora::app {

// `StorageInfo`: {path, isDefault, cloud}. Creates the folder (a failure is ignored).
Result<json::Json> storage_info(const command::AppPaths& paths);

// Tests and stores the chosen folder, untrimmed; a blank or absent path goes back to the default.
Result<json::Json> set_storage_dir(const command::AppPaths& paths, std::optional<std::string_view> path);

// The folder of `log_file` as text, or null when logging has not been set up (empty path).
json::Json log_dir(const std::filesystem::path& log_file);

Result<json::Json> open_path(platform::Opener& opener, std::string_view path);

// Only "https://" addresses of at most 300 bytes without white space, control characters or
// double quotes are handed to the desktop.
Result<json::Json> open_url(platform::Opener& opener, std::string_view url);

// "data:{mime};base64,{bytes}", the type chosen by the extension alone.
Result<json::Json> read_image_as_data_url(std::string_view file_path);

}  // namespace velmora::app
