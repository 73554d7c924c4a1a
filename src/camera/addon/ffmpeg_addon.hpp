#pragma once
// The CCTV add-on: a copy of the ffmpeg program the user points us at, kept in the add-on folder of
// the application data folder, where it is found before the models folder's and PATH's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::camera {

// A program smaller than this is no ffmpeg build (Debian's is about 290 KB).
inline constexpr std::uintmax_t kFfmpegMinSize = 131'072;

struct AddonStatus {
  bool installed = false;                  // an ffmpeg was found anywhere, not only in the add-on
  std::optional<std::string> ffmpeg_path;  // the one found
  std::string addon_dir;                   // whether or not it exists
};

AddonStatus addon_status(const std::filesystem::path& app_data, const std::filesystem::path& models_dir,
                         std::optional<std::string_view> path_list);
// Keys in the order installed, ffmpeg_path, addon_dir.
json::Json addon_status_json(const AddonStatus& status);

// Copies the program at `source` (the file, or a folder holding it directly or in "bin") into the
// add-on folder, made executable, with the licence text found beside it. The copy is written under
// a temporary name and renamed, so a failed copy never leaves a broken program to be found. Gives
// the chosen file; errors are the texts the page shows.
Result<std::filesystem::path> install_ffmpeg_addon(const std::filesystem::path& app_data, std::string_view source);

}  // namespace velmora::camera
