#include "util/time.hpp"

#include <ctime>

#include <fmt/format.h>

namespace velmora::timeutil {

std::string format_local(SystemTime t, const char* pattern) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[128];
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string format_local_millis(SystemTime t) {
  using namespace std::chrono;
  // Floor, so times before the epoch still truncate towards the earlier millisecond.
  const auto ms = floor<milliseconds>(t.time_since_epoch());
  const auto secs = floor<seconds>(ms);
  const auto millis = (ms - secs).count();
  return fmt::format("{}.{:03}", format_local(SystemTime(secs), "%Y-%m-%d %H:%M:%S"), millis);
}

}  // namespace velmora::timeutil
