/*
 * Formats time points as text through the C calendar functions. The local variants take the zone
 * from the system, and the RFC 3339 one passes the offset it finds to the overload that does the
 * formatting.
 */
#include "util/time.hpp"

#include <ctime>

#include <fmt/format.h>

namespace velmora::timeutil {

std::string format_local(SystemTime t, const char* pattern) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[128];
  // strftime returns 0 when the result does not fit the buffer, which gives an empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string format_rfc3339(SystemTime t, std::chrono::seconds utc_offset) {
  using namespace std::chrono;
  // Adding the offset first lets gmtime_r produce the wall-clock fields of that zone.
  const auto ns = floor<nanoseconds>(t.time_since_epoch()) + utc_offset;
  // Floor keeps `sub` non-negative before the epoch: -0.5 s splits into -1 s and 500 ms.
  const auto secs = floor<seconds>(ns);
  const auto sub = (ns - secs).count();
  const std::time_t wall = secs.count();
  std::tm tm{};
  gmtime_r(&wall, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  if (sub % 1'000'000 == 0 && sub != 0) {
    out += fmt::format(".{:03}", sub / 1'000'000);
  } else if (sub % 1'000 == 0 && sub != 0) {
    out += fmt::format(".{:06}", sub / 1'000);
  } else if (sub != 0) {
    out += fmt::format(".{:09}", sub);
  }
  const auto minutes_total = duration_cast<minutes>(utc_offset).count();
  // Without the magnitude, division would put signs inside the digits; -210 minutes must read
  // "-03:30".
  const auto magnitude = minutes_total < 0 ? -minutes_total : minutes_total;
  out += fmt::format("{}{:02}:{:02}", minutes_total < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return out;
}

std::string format_rfc3339(SystemTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // tm_gmtoff is the offset in force at `t`, daylight saving included.
  return format_rfc3339(t, std::chrono::seconds(tm.tm_gmtoff));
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
