#include "app/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "util/time.hpp"

namespace velmora::app {

namespace {

struct LogTarget {
  std::once_flag set_once;
  std::filesystem::path path;  // written once under set_once, then only read
  std::mutex write_lock;
};

LogTarget& target() {
  static LogTarget t;  // process-wide by design: every thread logs to the one file
  return t;
}

}  // namespace

void set_log_path(const std::filesystem::path& path) {
  auto& t = target();
  std::call_once(t.set_once, [&] {
    std::lock_guard lock(t.write_lock);
    t.path = path;
  });
}

std::filesystem::path log_path() {
  auto& t = target();
  std::lock_guard lock(t.write_lock);
  return t.path;
}

void log_line(std::string_view level, std::string_view message) noexcept {
  try {
    auto& t = target();
    std::lock_guard lock(t.write_lock);
    if (t.path.empty()) return;
    const int fd = ::open(t.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string entry = fmt::format(
        "{} [{}] {}\n", timeutil::format_local_millis(std::chrono::system_clock::now()), level, message);
    std::size_t done = 0;
    while (done < entry.size()) {
      const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (...) {
    // the entry is lost; the caller is never told
  }
}

}  // namespace velmora::app
