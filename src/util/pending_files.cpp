// Pending files: what a writer makes before a file takes its name. Each is held locked by its
// writer, so a file of this form that nobody holds was left by a writer that died (a crash, a
// kill): the next write into its folder, or the next start, removes it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "util/files.hpp"

namespace velmora::files {
namespace {

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A folder of this process's writes is swept once: a crash leaves its files behind for the next
// process, never for this one. Process-wide, as the writes into one folder come from every feature
// and thread; bounded, as a long run may write into many folders. A folder is known by its inode
// and, where the file system keeps it, its birth time (an inode is used again once freed).
class SweptFolders {
 public:
  bool first_time(int dir) {
    struct statx st {};
    if (::statx(dir, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0) return false;
    const bool born = (st.stx_mask & STATX_BTIME) != 0;
    const Key key{st.stx_dev_major, st.stx_dev_minor, st.stx_ino, born ? st.stx_btime.tv_sec : 0,
                  born ? st.stx_btime.tv_nsec : 0u};
    std::lock_guard lock(mutex_);
    if (swept_.size() >= kMost) swept_.clear();
    return swept_.insert(key).second;
  }

 private:
  using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t, std::uint32_t>;
  static constexpr std::size_t kMost = 4096;
  std::mutex mutex_;
  std::set<Key> swept_;
};

SweptFolders& swept_folders() {
  static SweptFolders folders;  // see SweptFolders
  return folders;
}

// Removes `name` in `dir` when it is a pending file of ours that nobody holds.
void remove_if_dead(int dir, const char* name) {
  Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return;
  struct stat held {};
  struct stat named {};
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // its writer lives
  // Still the file looked at: a new writer may have taken the name meanwhile.
  if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_inode(held, named)) return;
  ::unlinkat(dir, name, 0);
}

void sweep(int dir, int depth) {
  const int listing = ::dup(dir);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> names;
  std::vector<std::string> folders;
  while (const dirent* e = ::readdir(entries)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (is_pending_name(name)) names.emplace_back(name);
    if (depth > 0 && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN)) folders.emplace_back(name);
  }
  ::closedir(entries);
  for (const std::string& name : names) remove_if_dead(dir, name.c_str());
  for (const std::string& name : folders) {
    const Fd below(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (below.get() >= 0) sweep(below.get(), depth - 1);
  }
}

}  // namespace

bool is_pending_name(std::string_view name) {
  return name.starts_with('.') && name.find(kTempEnding) != std::string_view::npos;
}

bool hold_pending(int dir, const char* name, int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(held, named);
}

void remove_dead_pending(const std::filesystem::path& folder, int depth) {
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) sweep(dir.get(), depth);
}

void remove_dead_pending_once(int dir) {
  if (swept_folders().first_time(dir)) sweep(dir, 0);
}

}  // namespace velmora::files
