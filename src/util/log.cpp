#include "util/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "util/files.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace velmora::logging {

namespace detail {

void LogWriter::set_path_once(const std::filesystem::path& path) {
  std::lock_guard lock(lock_);
  if (path_set_) return;
  path_ = path;
  path_set_ = true;
}

std::filesystem::path LogWriter::path() const {
  std::lock_guard lock(lock_);
  return path_;
}

void LogWriter::write(std::string_view level, std::string_view message) noexcept {
  try {
    std::lock_guard lock(lock_);
    if (path_.empty()) return;
    // The log holds what uploads and documents said: for this user's eyes only, also when an
    // earlier version left the file readable by others.
    const files::Fd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) return;
    (void)::fchmod(fd.get(), 0600);
    // Messages carry text from outside (file names, what a document said): escaped, a line break
    // or an escape sequence in it can neither start an entry of its own nor repaint the terminal
    // that shows the log.
    const std::string entry =
        fmt::format("{} [{}] {}\n", timeutil::format_local_millis(std::chrono::system_clock::now()),
                    text::escape_display_controls(capped(level, kArgumentCap)),
                    text::escape_display_controls(capped(message, kMessageCap)));
    std::size_t done = 0;
    while (done < entry.size()) {
      const ssize_t n = ::write(fd.get(), entry.data() + done, entry.size() - done);
      if (n <= 0) break;  // the rest of the entry is lost; the caller is never told
      done += static_cast<std::size_t>(n);
    }
  } catch (...) {
    // formatting or the clock failed: the entry is lost
  }
}

}  // namespace detail

std::string capped(std::string_view text, std::size_t cap) {
  if (text.size() <= cap) return std::string(text);
  std::size_t end = cap;
  // Back to the first byte of a character, so the kept part stays whole UTF-8.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return fmt::format("{}…(+{}바이트 생략)", text.substr(0, end), text.size() - end);
}

namespace {

detail::LogWriter& process_log() {
  static detail::LogWriter writer;  // process-wide by design: every thread logs to the one file
  return writer;
}

}  // namespace

void set_log_path(const std::filesystem::path& path) { process_log().set_path_once(path); }

std::filesystem::path log_path() { return process_log().path(); }

void log_line(std::string_view level, std::string_view message) noexcept {
  process_log().write(level, message);
}

}  // namespace velmora::logging
