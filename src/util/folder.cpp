/*
 * Turns folder paths into held descriptors and goes down from them one name at a time with
 * mkdirat() and openat(). below() and make_new() both pass through enter(), which checks a single
 * name and opens it without following a link. held_folder() keeps folders opened this way in a
 * process-wide table and answers paths that lead through their descriptors.
 */
#include "util/folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace velmora::files {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kFolderMode = 0777;  // less the umask, as any folder the user makes

// O_NOFOLLOW guards only the last component, so a name with a slash could pass through a link, and
// ".." would lead out of the folder.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

Result<Folder> Folder::open(const fs::path& path, bool create) {
  if (create) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(ec.message());
  }
  auto fd = std::make_shared<Fd>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd->get() < 0) return fail(errno_text(errno));
  return Folder(std::move(fd), path);
}

Result<Folder> Folder::open_below(const fs::path& base, const fs::path& relative) {
  auto folder = open(base);
  if (!folder) return folder;
  return folder->below(relative);
}

Result<Folder> Folder::enter(const std::string& name, bool create) const {
  if (!plain_name(name)) return fail(errno_text(EINVAL));
  // EEXIST is accepted whatever holds the name; the openat() below decides whether it is a real
  // folder.
  if (create && ::mkdirat(fd(), name.c_str(), kFolderMode) != 0 && errno != EEXIST) return fail(errno_text(errno));
  auto entered = std::make_shared<Fd>(::openat(fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (entered->get() < 0) {
    // Kept before fstatat() can overwrite it. The open fails for a link and for a plain file
    // alike, so the name itself is examined to tell them apart.
    const int err = errno;
    struct stat st {};
    if (::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return fail(fmt::format(fmt::runtime(kLinkedFolder), shown(name).string()));
    }
    return fail(errno_text(err));
  }
  return Folder(std::move(entered), shown(name));
}

Result<Folder> Folder::below(const fs::path& relative, bool create) const {
  Folder at = *this;
  for (const fs::path& part : relative) {
    // "/a/./b/" enters a, then b: the root, the dot and the empty part after the last slash are
    // skipped, while ".." reaches enter() and fails with EINVAL.
    if (part.empty() || part == "." || part == "/") continue;
    auto next = at.enter(part.string(), create);
    if (!next) return std::move(next).take_error();
    at = std::move(*next);
  }
  return at;
}

Result<std::optional<Folder>> Folder::make_new(std::string_view name) const {
  const std::string text(name);
  if (!plain_name(text)) return fail(errno_text(EINVAL));
  if (::mkdirat(fd(), text.c_str(), kFolderMode) != 0) {
    if (errno == EEXIST) return std::optional<Folder>();
    return fail(errno_text(errno));
  }
  auto made = enter(text, false);
  if (!made) return std::move(made).take_error();
  return std::optional<Folder>(std::move(*made));
}

fs::path Folder::reach(std::string_view name) const {
  return fs::path(fmt::format("/proc/self/fd/{}", fd())) / std::string(name);
}

namespace {

// Through this process's number rather than "self": the programs it starts (the PDF engine's host,
// ffmpeg) read what it hands them by this path too.
fs::path reach_from_children(const Folder& folder) {
  // The empty last part adds a slash, as in "/proc/41/fd/7/", so the path names the folder itself
  // and not the link in /proc.
  return fs::path(fmt::format("/proc/{}/fd/{}", ::getpid(), folder.fd())) / "";
}

}  // namespace

Result<fs::path> held_folder(const fs::path& base, const fs::path& relative, bool owner_only) {
  // Never closed: a path handed out names its descriptor by number, which must not come to mean
  // another file.
  static std::mutex lock;
  static std::map<std::pair<fs::path, fs::path>, Folder> held;
  static std::vector<Folder> removed;
  const std::lock_guard guard(lock);
  const auto key = std::make_pair(base, relative);
  if (const auto it = held.find(key); it != held.end()) {
    struct stat st {};
    // The link count of a removed folder is 0 although its descriptor is still open; a folder
    // merely renamed is answered again.
    if (::fstat(it->second.fd(), &st) == 0 && st.st_nlink > 0) return reach_from_children(it->second);
    removed.push_back(std::move(it->second));
    held.erase(it);
  }
  auto opened = Folder::open_below(base, relative);
  if (!opened) return std::move(opened).take_error();
  if (owner_only && ::fchmod(opened->fd(), S_IRWXU) != 0) return fail(errno_text(errno));
  // Taken before the move below, which leaves `opened` without a descriptor.
  const fs::path path = reach_from_children(*opened);
  held.emplace(key, std::move(*opened));
  return path;
}

}  // namespace velmora::files
