#pragma once
// File helpers. Files from outside are opened as regular files only, so a named pipe or a device
// given as a document cannot hold a command. Files that matter are written to a temporary file
// beside the target and renamed over it, so a crash leaves either the old file or the new one,
// never half of one; the temporary file is made fresh under a random name, so nothing planted
// beside the target (a link at a name we might use) is ever written through.
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::files {

namespace fs = std::filesystem;

// The ending every temporary file of ours carries; start-up sweeps old ones away.
inline constexpr std::string_view kTempEnding = ".vlm-tmp";

// Refusal of a path that is not a regular file (a pipe, a device, a folder), with the file's name.
inline constexpr std::string_view kNotRegularFile = "일반 파일이 아닙니다: {}";

// A path the page sends that cannot be used, named in the refusal: one holding a NUL (the system
// would read it only up to there, and act on another file than the one named) and one that does not
// start at the root (it would land in whatever folder the program was started from).
inline constexpr std::string_view kPathHasNul = "경로에 쓸 수 없는 글자(NUL)가 들어 있어요: {}";
inline constexpr std::string_view kPathNotAbsolute = "전체 경로가 아니에요: {}";

// The refusal of a path text as above; nothing for an absolute path and for a blank text, which
// callers take as none given.
std::optional<std::string> path_text_fault(std::string_view text);

// The system's description of the last error (errno), as the user sees it after ": "; a full disk
// (or a used-up quota) is said in Korean as such (kDiskFull): the user must free space, and would
// not read that in the system's English.
std::string errno_text(int err);

inline constexpr std::string_view kDiskFull = "디스크에 빈 공간이 없어요";
inline constexpr std::string_view kDiskFullAt = "디스크에 빈 공간이 없어요 ({})";

// kDiskFullAt with the folder written into, as the user knows it (a descriptor's path resolved).
std::string disk_full_text(const fs::path& folder);
// `failure` as it is, or disk_full_text(folder) when it says the disk is full.
std::string located_failure(std::string failure, const fs::path& folder);

// Owns one file descriptor and closes it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor away (to a library that closes it itself).
  int release();
  // Closes now; the error text when closing failed (a write may only fail here).
  Result<void> close();

 private:
  int fd_;
};

// Opens a file for reading without waiting on it and refuses anything but a regular file
// (kNotRegularFile); other failures give the system's description.
Result<Fd> open_regular(const fs::path& path);

// The refusal (kNotRegularFile) of a path that is there but not a regular file, found without
// opening it; nothing for a regular file or a path that cannot be examined, which the reader's own
// open reports.
std::optional<std::string> refuse_irregular(const fs::path& path);

// Reads a whole regular file (as open_regular); the error text as there.
Result<std::string> read_all(const fs::path& path);

// Reads the rest of an open file.
Result<std::string> read_rest(int fd);

// Writes all of `bytes` (retrying short and interrupted writes), then flushes them to disk.
Result<void> write_all_synced(int fd, std::string_view bytes);

// Writes all of `bytes`, retrying short and interrupted writes.
Result<void> write_all(int fd, std::string_view bytes);

// A file being written for `target`: made exclusively, never through a link, under a random name
// ".<random>.vlm-tmp<ending>" in the target's folder. commit() flushes it to disk and renames it
// over the target; otherwise the destructor removes it. A library that can only write by name gets
// temp_path(); commit() then checks the name still leads to the file made here.
class SafeWrite {
 public:
  // `ending` is kept at the end of the temporary name for programs that choose a format by it.
  static Result<SafeWrite> begin(const fs::path& target, unsigned mode = 0644, std::string_view ending = {});
  SafeWrite(SafeWrite&& other) noexcept;
  SafeWrite& operator=(SafeWrite&&) = delete;
  SafeWrite(const SafeWrite&) = delete;
  SafeWrite& operator=(const SafeWrite&) = delete;
  ~SafeWrite();

  int fd() const { return fd_.get(); }
  const fs::path& target() const { return target_; }
  const fs::path& temp_path() const { return temp_; }
  Result<void> write(std::string_view bytes);
  // The target gets exactly the permission bits given to begin().
  Result<void> commit();

 private:
  Result<void> finish();
  SafeWrite(fs::path target, fs::path temp, Fd fd, unsigned mode)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)), mode_(mode) {}
  fs::path target_;
  fs::path temp_;
  Fd fd_;
  unsigned mode_ = 0644;
  bool open_ = true;
};

// Writes `bytes` through a SafeWrite. The error text is the system's description of what failed, a
// full disk named with its folder.
Result<void> atomic_write(const fs::path& target, std::string_view bytes, unsigned mode = 0644);

// Copies a regular file (as open_regular) to `to` through a SafeWrite.
Result<void> copy_file(const fs::path& from, const fs::path& to, unsigned mode = 0644);

// ---- Pending files ----
// A pending file is made under a hidden name holding kTempEnding (".…vlm-tmp…") and held locked by
// its writer until it takes its name or is removed; one that nobody holds was left by a writer that
// died, and is removed by the next write into its folder or the next start. Nothing else is ever
// removed: another name, a link, a folder, another user's file, a file some writer holds.

// Whether `name` has the form of a pending file's name.
bool is_pending_name(std::string_view name);

// Claims the pending file `name` just made in `dir` (open as `fd`) for its writer, for as long as
// its descriptor (or a copy) stays open. False when a sweep took it before it was claimed: make
// another.
bool hold_pending(int dir, const char* name, int fd);

// Removes the pending files that no writer holds in `folder` and `depth` folders below it (links
// never followed).
void remove_dead_pending(const std::filesystem::path& folder, int depth = 0);

// As remove_dead_pending, of the open folder `dir`, the first time this process writes into it.
void remove_dead_pending_once(int dir);

// Removes the regular files in `folder` (links never followed) last changed more than `age` ago.
// Whatever cannot be removed stays.
void remove_stale_files(const fs::path& folder, std::chrono::seconds age);

}  // namespace velmora::files
