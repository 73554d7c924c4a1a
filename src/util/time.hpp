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
