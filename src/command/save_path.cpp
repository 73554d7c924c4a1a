/*
 * Reserves output names in a sub-folder of the storage folder. Both entry points open the folder,
 * split the proposed name into stem and ending, and let naming::place_first_free try candidates
 * through a reserve callback that claims each one or reports it taken. They differ in what the
 * claim creates: the named file itself, or a hidden pending file beside it.
 */
#include "command/save_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "util/file_naming.hpp"

namespace velmora::command {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCannotMakeFolder = "저장 폴더를 만들 수 없어요: {}";

Result<files::Folder> save_folder(const fs::path& storage_root, std::string_view sub_folder) {
  auto folder = files::Folder::open_below(storage_root, std::string(sub_folder));
  if (!folder) return fail(fmt::format(kCannotMakeFolder, folder.error()));
  return folder;
}

naming::NameSeries series_of(std::string_view proposed_name) {
  auto [stem, ending] = naming::split_stem_ending(naming::last_name_component(proposed_name));
  return {std::move(stem), std::move(ending), naming::Suffix::kPlain};
}

}  // namespace

Result<SavePlace> resolve_save_path(const fs::path& storage_root, std::string_view sub_folder,
                                    std::string_view proposed_name) {
  auto folder = save_folder(storage_root, sub_folder);
  if (!folder) return std::move(folder).take_error();
  // A path that cannot be examined counts as reserved: the caller's write will report the real
  // problem.
  const auto reserve = [](const fs::path& path) -> Result<naming::Placement> {
    auto placed = naming::create_exclusively(path);
    return placed ? *placed : naming::Placement::kPlaced;
  };
  auto placed = naming::place_first_free(folder->reach(""), series_of(proposed_name), reserve);
  if (!placed) return std::move(placed).take_error();
  return SavePlace{std::move(*folder), placed->filename().string()};
}

// For "clip.tar.gz" the stem is "clip.tar" and the extension ".gz", so only the last extension
// stays behind the temporary ending. The result depends on the name alone, so two saves after the
// same name meet at the same pending file.
std::string pending_save_name(std::string_view name) {
  const fs::path target{std::string(name)};
  return fmt::format(".{}{}{}", target.stem().string(), files::kTempEnding, target.extension().string());
}

Result<PendingSave> reserve_pending_save_path(const fs::path& storage_root, std::string_view sub_folder,
                                              std::string_view proposed_name) {
  auto folder = save_folder(storage_root, sub_folder);
  if (!folder) return std::move(folder).take_error();
  std::optional<files::Fd> pending;
  const int dir = folder->fd();
  files::remove_dead_pending_once(dir);
  const auto reserve = [&](const fs::path& path) -> Result<naming::Placement> {
    const std::string name = path.filename().string();
    struct stat st {};
    // The final name is looked up without following links, so even a dangling link counts as
    // taken. Only ENOENT lets the claim go on; any other error ends it with that error's text.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return naming::Placement::kTaken;
    if (errno != ENOENT) return fail(files::errno_text(errno));
    const std::string pending_name = pending_save_name(name);
    files::Fd fd(::openat(dir, pending_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() >= 0) {
      // Taken by a sweep before it was held: the next name.
      if (!files::hold_pending(dir, pending_name.c_str(), fd.get())) return naming::Placement::kTaken;
      pending = std::move(fd);
      return naming::Placement::kPlaced;
    }
    // The pending file already exists, so the name is claimed though no file shows under it yet.
    if (errno == EEXIST) return naming::Placement::kTaken;
    return fail(files::errno_text(errno));
  };
  auto placed = naming::place_first_free(folder->reach(""), series_of(proposed_name), reserve);
  if (!placed) return std::move(placed).take_error();
  std::string name = placed->filename().string();
  std::string pending_name = pending_save_name(name);
  // The value is present here because reserve fills `pending` just before it reports kPlaced.
  // `pending_name` is built earlier, while `name` has not yet been moved from.
  return PendingSave{SavePlace{std::move(*folder), std::move(name)}, std::move(pending_name),
                     std::make_shared<const files::Fd>(std::move(pending).value())};
}

}  // namespace velmora::command
