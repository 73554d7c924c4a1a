#pragma once
// Output naming in the storage folder: a sub-folder there and a file name that overwrites nothing.
// The sub-folder is made and entered through the storage folder, never through a link, and held
// open: the file is written into it through reach(), whatever is renamed on the way there meanwhile.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/result.hpp"

namespace velmora::command {

// A name taken in an open folder.
struct SavePlace {
  files::Folder folder;
  std::string name;

  // The path the user is shown.
  std::filesystem::path path() const { return folder.shown(name); }
  // The path writers of this process write to.
  std::filesystem::path reach() const { return folder.reach(name); }
};

// Creates `storage_root`/`sub_folder` and reserves the first free name there for the last
// component of `proposed_name` (naming::last_name_component): the name itself, then
// "{stem}{n}{ending}" for n = 2, 3, ... The name is reserved by creating an empty file
// exclusively, so two saves never share it; the caller writes over it (and removes it on failure).
// A link in place of the sub-folder is refused as the folder that cannot be made.
Result<SavePlace> resolve_save_path(const std::filesystem::path& storage_root, std::string_view sub_folder,
                                    std::string_view proposed_name);

// The hidden file beside a save that a long save is written to before it takes its name:
// ".{stem}.vlm-tmp{ending}" (the ending kept for programs that choose a format by it).
std::string pending_save_name(std::string_view name);

// A save written under its pending name first: the name it takes when finished, and the pending
// file, made exclusively (never through a link) and kept open for writing.
struct PendingSave {
  SavePlace place;
  std::string pending_name;
  // Shared: the job that writes it is copied into the thread that runs it.
  std::shared_ptr<const files::Fd> pending;
};

// As resolve_save_path, but the name is reserved by creating its pending file exclusively, so
// nothing half-made shows under the name itself: the caller writes the pending file, renames it to
// the name when it is finished and removes it otherwise. A name with a file is not taken.
Result<PendingSave> reserve_pending_save_path(const std::filesystem::path& storage_root, std::string_view sub_folder,
                                              std::string_view proposed_name);

}  // namespace velmora::command
