/*
 * Finds a free name in a sub-folder of the storage folder and claims it by creating a file
 * exclusively. Both public resolvers share place_in_folder and differ only in the reserve function
 * it tries on each candidate name: one creates the target itself, the other its hidden pending
 * file. The caller then owns that file and must fill or remove it.
 */
#include "app/save_path.hpp"

#include <system_error>

#include <fmt/format.h>

#include "util/file_naming.hpp"
#include "util/files.hpp"

namespace velmora::app {

namespace fs = std::filesystem;

namespace {

// A path that cannot be examined counts as reserved: the caller's write will report the real
// problem.
Result<naming::Placement> reserve(const fs::path& path) {
  auto placed = naming::create_exclusively(path);
  return placed ? *placed : naming::Placement::kPlaced;
}

Result<naming::Placement> reserve_pending(const fs::path& path) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  // Tested before ec, because symlink_status can set ec for a missing path too. Links are not
  // followed, so a dangling link still counts as a taken name.
  if (type == fs::file_type::not_found) return reserve(pending_save_path(path));
  return ec ? naming::Placement::kPlaced : naming::Placement::kTaken;
}

Result<fs::path> place_in_folder(const fs::path& storage_root, std::string_view sub_folder,
                                 std::string_view proposed_name, const naming::PlaceFn& place) {
  const fs::path folder = storage_root / fs::path(std::string(sub_folder));
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The second test catches a path that exists but is no folder when ec is clear; ENOTDIR then
  // supplies the reason.
  if (ec || !fs::is_directory(folder)) {
    const std::string why = ec ? ec.message() : files::errno_text(ENOTDIR);
    return fail(fmt::format("저장 폴더를 만들 수 없어요: {}", why));
  }
  auto [stem, ending] = naming::split_stem_ending(naming::last_name_component(proposed_name));
  return naming::place_first_free(folder, {std::move(stem), std::move(ending), naming::Suffix::kPlain}, place);
}

}  // namespace

Result<fs::path> resolve_save_path(const fs::path& storage_root, std::string_view sub_folder,
                                   std::string_view proposed_name) {
  return place_in_folder(storage_root, sub_folder, proposed_name, reserve);
}

fs::path pending_save_path(const fs::path& target) {
  // "/out/a.tar.gz" gives "/out/.a.tar.vlm-tmp.gz": only the last extension moves behind the
  // marker.
  return target.parent_path() / fmt::format(".{}{}{}", target.stem().string(), files::kTempEnding,
                                            target.extension().string());
}

Result<fs::path> reserve_pending_save_path(const fs::path& storage_root, std::string_view sub_folder,
                                           std::string_view proposed_name) {
  return place_in_folder(storage_root, sub_folder, proposed_name, reserve_pending);
}

}  // namespace velmora::app
