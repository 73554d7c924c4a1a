#pragma once
// The application log: one entry per call, "{time} [{level}] {message}\n", appended under one lock.
// Inactive until set_log_path() is called once; every failure is swallowed. The file is the user's
// alone (0600); control characters and bidirectional controls in a message are escaped, so every
// entry is one line that shows as it reads. What comes from outside may be of any size (a path
// or a text a page sent, a document's words in an error): each argument of an entry is cut to
// kArgumentCap bytes, saying how many were left out.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "util/result.hpp"

namespace velmora::logging {

// Sets the log file path once for the process; later calls have no effect.
void set_log_path(const std::filesystem::path& path);

// The log file path, or an empty path while logging is inactive.
std::filesystem::path log_path();

inline constexpr std::size_t kArgumentCap = 2048;
// A whole message is one argument too, under a larger cap, for entries made without format_capped.
inline constexpr std::size_t kMessageCap = 64 * 1024;

// `text` when it fits in `cap` bytes; else its first bytes up to a character boundary and
// "…(+N바이트 생략)" with the number of bytes left out.
std::string capped(std::string_view text, std::size_t cap = kArgumentCap);

void log_line(std::string_view level, std::string_view message) noexcept;

namespace detail {

template <class T>
auto capped_argument(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return capped(std::string_view(value));
  } else {
    return value;
  }
}

}  // namespace detail

// fmt::format with every text argument cut by capped(): what an entry's message is made with.
template <class... Args>
std::string format_capped(fmt::format_string<Args...> format, const Args&... args) {
  auto held = std::make_tuple(detail::capped_argument(args)...);
  return std::apply([&](const auto&... a) { return fmt::vformat(static_cast<fmt::string_view>(format), fmt::make_format_args(a...)); }, held);
}

// Logs a failed command result at ERROR as "{label}: {error}" and hands the result back as it was;
// a success logs nothing.
template <class T>
Result<T> log_command_error(std::string_view label, Result<T> result) {
  if (!result) log_line("ERROR", format_capped("{}: {}", label, result.error()));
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
