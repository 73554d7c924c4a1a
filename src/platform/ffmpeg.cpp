/*
 * Finds the ffmpeg program by testing candidate paths in a fixed order, and builds the file
 * arguments passed to it. The two-argument find_ffmpeg only reads PATH and leaves the search to
 * the other overload.
 */
#include "platform/ffmpeg.hpp"

#include <cstdlib>
#include <system_error>

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  // With the error code, a missing or unreachable path gives false instead of an exception.
  return fs::is_regular_file(p, ec);
}

}  // namespace

fs::path ffmpeg_addon_dir(const fs::path& app_data) { return app_data / "addons" / "cctv"; }

std::optional<fs::path> find_ffmpeg(const fs::path& app_data, const fs::path& models_dir,
                                    std::optional<std::string_view> path_list) {
  for (const fs::path& candidate : {ffmpeg_addon_dir(app_data) / kFfmpegName, models_dir / kFfmpegName}) {
    if (is_file(candidate)) return candidate;
  }
  if (!path_list) return std::nullopt;
  std::string_view rest = *path_list;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      fs::path candidate = fs::path(folder) / kFfmpegName;
      if (is_file(candidate)) return candidate;
    }
    // This must come before remove_prefix: npos + 1 wraps to 0, so the last entry would be tried
    // forever. "/a::/b" yields "/a", an empty entry and "/b".
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<fs::path> find_ffmpeg(const fs::path& app_data, const fs::path& models_dir) {
  const char* path = std::getenv("PATH");
  return find_ffmpeg(app_data, models_dir,
                     path != nullptr ? std::optional<std::string_view>(path) : std::nullopt);
}

std::string ffmpeg_file_arg(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // If the absolute path cannot be formed, the path goes out as given, still behind the prefix.
  return "file:" + (ec ? path : absolute).string();
}

}  // namespace velmora::platform
