#include "photo/photo_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <system_error>

#include "photo/messages.hpp"
#include "util/file_kind.hpp"
#include "util/file_naming.hpp"
#include "util/text.hpp"

namespace velmora::photo {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 10> kPhotoExtensions = {
    "jpg", "jpeg", "png", "webp", "bmp", "gif", "tif", "tiff", "heic", "heif"};
// Stem of a photo whose name gives none.
constexpr std::string_view kDefaultStem = "사진";
// Folder of a preset whose group and label leave no usable name.
constexpr std::string_view kDefaultPresetFolder = "_";

bool is_photo_extension(const fs::path& path) {
  const std::string ext = files::lowercase_extension(path);
  return std::ranges::find(kPhotoExtensions, ext) != kPhotoExtensions.end();
}

// Whether `dir` is a leading part of `path`, component by component.
bool is_inside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // the empty last component of a trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

void collect_into(const fs::path& path, const fs::path& out_dir, std::set<fs::path>& walked,
                  std::vector<fs::path>& list, std::vector<NamedFailure>& unreadable) {
  if (is_inside(comparable_path(path), out_dir)) return;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    // A link back to a folder on the way down would otherwise be walked for ever.
    if (!walked.insert(comparable_path(path)).second) return;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path());
    }
    // The photos listed before the failure are still taken; the folder is reported.
    if (ec) {
      unreadable.emplace_back(text::to_valid_utf8(path.string()),
                              fmt::format(fmt::runtime(messages::kFolderUnreadable), ec.message()));
    }
    std::ranges::sort(entries);
    for (const fs::path& entry : entries) {
      if (entry.filename().string().starts_with('.')) continue;
      collect_into(entry, out_dir, walked, list, unreadable);
    }
    return;
  }
  if (is_photo_extension(path)) list.push_back(path);
}

bool is_usable_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

fs::path comparable_path(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (!ec) return resolved;
  resolved = fs::absolute(path, ec);
  return (ec ? path : resolved).lexically_normal();
}

std::string file_name_text(const fs::path& path) {
  return text::to_valid_utf8(path.filename().string());
}

std::string photo_stem(const fs::path& path) {
  const std::string stem = path.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return std::string(kDefaultStem);
  std::string clean = naming::replace_forbidden_and_trim(stem);
  return is_usable_name(clean) ? clean : std::string(kDefaultStem);
}

std::string preset_folder(const Preset& preset) {
  std::string name = naming::replace_forbidden_and_trim(preset.group + " " + preset.label);
  return is_usable_name(name) ? name : std::string(kDefaultPresetFolder);
}

void collect_photo_files(const fs::path& path, const fs::path& out_dir, std::vector<fs::path>& list,
                         std::vector<NamedFailure>& unreadable) {
  std::set<fs::path> walked;
  collect_into(path, comparable_path(out_dir), walked, list, unreadable);
}

}  // namespace velmora::photo
