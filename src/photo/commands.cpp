#include "photo/commands.hpp"

#include "photo/preset.hpp"
#include "util/text.hpp"

namespace velmora::photo {

Result<json::Json> photo_presets() {
  auto presets = builtin_presets();
  if (!presets) return std::move(presets).take_error();
  json::Json out = json::Json::array();
  for (const Preset& p : *presets) out.push_back(preset_json(p));
  return out;
}

Result<std::string> photo_default_out(const Result<std::filesystem::path>& storage_root) {
  if (!storage_root) return fail(storage_root.error());
  return text::to_valid_utf8((*storage_root / std::filesystem::path(std::string(kPhotoOutFolder))).string());
}

}  // namespace velmora::photo
