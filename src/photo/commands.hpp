#pragma once
// The photo commands that need no picture: the built-in preset list and the default output folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::photo {

// Name of the photo runs' folder inside the storage folder.
inline constexpr std::string_view kPhotoOutFolder = "사진_최적화";

// `photo_presets`: the nine built-in presets as a JSON array (`fill` null where a preset has none).
Result<json::Json> photo_presets();

// `photo_default_out`: the storage folder joined with "사진_최적화", as text; the storage folder's
// own failure is passed on. Nothing is created.
Result<std::string> photo_default_out(const Result<std::filesystem::path>& storage_root);

}  // namespace velmora::photo
