#pragma once
// The application log: one entry per call, "{time} [{level}] {message}\n", appended under one lock.
// Inactive until set_log_path() is called once; every failure is swallowed. The file is the user's
// alone (0600); control characters and bidirectional controls in a message are escaped, so every
// entry is one line that shows as it reads.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::logging {

// Sets the log file path once for the process; later calls have no effect.
void set_log_path(const std::filesystem::path& path);

// The log file path, or an empty path while logging is inactive.
std::filesystem::path log_path();

void log_line(std::string_view level, std::string_view message) noexcept;

// Logs a failed command result at ERROR as "{label}: {error}" and hands the result back as it was;
// a success logs nothing.
template <class T>
Result<T> log_command_error(std::string_view label, Result<T> result) {
  if (!result) log_line("ERROR", std::string(label) + ": " + result.error());
  return result;
}

namespace detail {

// The writer behind log_line, one per process; tests make their own.
class LogWriter {
 public:
  void set_path_once(const std::filesystem::path& path);
  std::filesystem::path path() const;
  // Opens, appends one entry and closes, all under the lock, so entries never interleave.
  void write(std::string_view level, std::string_view message) noexcept;

 private:
  mutable std::mutex lock_;
  bool path_set_ = false;
  std::filesystem::path path_;
};

}  // namespace detail
}  // namespace velmora::logging
