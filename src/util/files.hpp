#pragma once
// File helpers. Files that matter are written to a temporary name beside the target and renamed
// over it, so a crash leaves either the old file or the new one, never half of one.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::files {

namespace fs = std::filesystem;

// Writes `bytes` to "<target>.vlm-tmp", flushes it to disk and renames it over `target`, which gets
// the permission bits `mode`. The error text is the system's description of what failed.
Result<void> atomic_write(const fs::path& target, std::string_view bytes, unsigned mode = 0644);

// Reads a whole file; the error text is the system's description.
Result<std::string> read_all(const fs::path& path);

// The system's description of the last error (errno), as the user sees it after ": ".
std::string errno_text(int err);

// Owns one file descriptor and closes it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; the error text when closing failed (a write may only fail here).
  Result<void> close();

 private:
  int fd_;
};

// Writes all of `bytes` (retrying short and interrupted writes), then flushes them to disk.
Result<void> write_all_synced(int fd, std::string_view bytes);

}  // namespace velmora::files
