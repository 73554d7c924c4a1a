#pragma once
// Local wall-clock time, and a clock that tests can replace.
#include <chrono>
#include <string>

namespace velmora::timeutil {

using SystemTime = std::chrono::system_clock::time_point;

// "%Y-%m-%d %H:%M:%S%.3f" in the system's time zone; the milliseconds are truncated.
std::string format_local_millis(SystemTime t);

// strftime-style formatting of `t` in the local time zone (no fractional seconds).
std::string format_local(SystemTime t, const char* pattern);

// RFC 3339 in the local time zone: "2025-03-04T09:05:03.120+09:00". The fraction appears only
// when there is one, with 3, 6 or 9 digits, whichever is exact; the offset is never "Z".
std::string format_rfc3339(SystemTime t);
// The same for a given offset from UTC.
std::string format_rfc3339(SystemTime t, std::chrono::seconds utc_offset);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  SystemTime now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace velmora::timeutil
