#pragma once
// Where the ffmpeg program is: the CCTV add-on's copy first, then the models folder, then PATH.
// Looked up afresh at every call, so a program put in any of these places is used at once.
#include <filesystem>
#include <string>
#include <optional>
#include <string_view>

namespace velmora::platform {

inline constexpr std::string_view kFfmpegName = "ffmpeg";

// The add-on folder: "addons/cctv" in the application data folder.
std::filesystem::path ffmpeg_addon_dir(const std::filesystem::path& app_data);

// The first existing file (not a folder) of: the add-on folder's program, the models folder's, and
// each folder of `path_list` in its order (split on ':'; empty entries, which would mean the current
// folder, are skipped). Without a `path_list` the PATH step adds nothing.
std::optional<std::filesystem::path> find_ffmpeg(const std::filesystem::path& app_data,
                                                 const std::filesystem::path& models_dir,
                                                 std::optional<std::string_view> path_list);

// The same with the PATH of this process.
std::optional<std::filesystem::path> find_ffmpeg(const std::filesystem::path& app_data,
                                                 const std::filesystem::path& models_dir);

// How a local file reaches ffmpeg: absolute, behind "file:", so no name is read as a protocol or an
// option.
std::string ffmpeg_file_arg(const std::filesystem::path& path);

}  // namespace velmora::platform
