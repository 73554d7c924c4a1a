#pragma once
// Folders written into, held open. Whoever can write into an output folder can put a link where we
// are about to make or enter a sub-folder, and every file we then write by name would land where
// the link points. So the folder the user chose is opened once (links on the way to it are the
// user's own), every sub-folder below it is made and entered through the open folder, never
// through a link, and files are written relative to the folder held open: renaming or replacing
// anything on the way afterwards changes nothing.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/files.hpp"
#include "util/result.hpp"

namespace velmora::files {

// Refusal of a sub-folder that is a link, with the link's path.
inline constexpr std::string_view kLinkedFolder = "링크로 된 폴더에는 쓰지 않아요: {}";

class Folder {
 public:
  // The folder at `path`, made with its parents when missing and `create`. Links on the way to it
  // are followed: this is the folder the user named (or the storage folder).
  static Result<Folder> open(const std::filesystem::path& path, bool create = true);
  // open(`base`), then below(`relative`): a program's own folder inside the one the user chose.
  static Result<Folder> open_below(const std::filesystem::path& base, const std::filesystem::path& relative);

  // The folder `relative` below this one, one component after another, each made when missing and
  // `create`, and entered only when it is a real folder: a link is refused with kLinkedFolder.
  // "." and ".." are no folder names here.
  Result<Folder> below(const std::filesystem::path& relative, bool create = true) const;

  // Makes the new folder `name` here and enters it; false when something is there already.
  Result<std::optional<Folder>> make_new(std::string_view name) const;

  // The path the user is shown for this folder, and for `name` in it.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path shown(std::string_view name) const { return path_ / std::string(name); }

  // The path that reaches `name` in this very folder (through the descriptor held here), for
  // writers in this process that take a path; valid while a copy of this Folder lives.
  std::filesystem::path reach(std::string_view name) const;

  int fd() const { return fd_->get(); }

 private:
  Folder(std::shared_ptr<const Fd> fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Result<Folder> enter(const std::string& name, bool create) const;

  // Shared: copies of a folder are handed to jobs and threads that write into it.
  std::shared_ptr<const Fd> fd_;
  std::filesystem::path path_;
};

// The program's own folder `relative` below the data folder `base`, made when missing and entered
// never through a link (refused with kLinkedFolder), opened once and held for the rest of the
// process (opened again, the old one still held, once it has been removed). `owner_only` makes it
// the user's alone (0700) through the open folder, never through a path. The path answered reaches
// that very folder through this process's descriptor (as Folder::reach does, but by the process's
// number, so that the programs it starts reach it too): whatever is written by path below it stays
// there whatever is put on the way later. Never to be shown.
Result<std::filesystem::path> held_folder(const std::filesystem::path& base, const std::filesystem::path& relative,
                                          bool owner_only = false);

// A folder still to be opened: `base` as the user named it, and the program's own folders
// `below` it, made and entered never through a link.
struct FolderAt {
  FolderAt(std::filesystem::path base_folder, std::filesystem::path below_base = {})  // NOLINT: a plain path converts
      : base(std::move(base_folder)), below(std::move(below_base)) {}

  std::filesystem::path base;
  std::filesystem::path below;

  std::filesystem::path path() const { return below.empty() ? base : base / below; }
  Result<Folder> open() const { return Folder::open_below(base, below); }
};

}  // namespace velmora::files
