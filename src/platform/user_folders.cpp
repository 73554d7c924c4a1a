/*
 * Finds the user's folders from the environment first, so data_home needs home_folder, and can
 * fail with it, only when XDG_DATA_HOME gives no absolute path.
 */
#include "platform/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "util/files.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

// An environment value that names an absolute path; relative values are ignored, as the XDG
// base-directory rules ask.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

Result<fs::path> home_folder() {
  if (auto home = absolute_env("HOME")) return *home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const int err = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found);
  // A user without an entry leaves `found` null while err is 0, hence the fixed text below. pw_dir
  // points into buf, so the path is copied out before returning.
  if (found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') {
    return fail(err != 0 ? files::errno_text(err) : "home folder not found");
  }
  return fs::path(entry.pw_dir);
}

Result<fs::path> data_home() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg;
  auto home = home_folder();
  if (!home) return std::move(home).take_error();
  return *home / ".local" / "share";
}

}  // namespace velmora::platform
