#pragma once
#include <ctime>

#include "util/time.hpp"

namespace velmora::testing {

// A clock that stands still at the time it is given.
class FixedClock final : public timeutil::Clock {
 public:
  explicit FixedClock(timeutil::SystemTime t) : t_(t) {}
  timeutil::SystemTime now() const override { return t_; }

 private:
  timeutil::SystemTime t_;
};

// Noon of that day in the local time zone, whatever the zone: the local date is that day.
inline timeutil::SystemTime local_noon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace velmora::testing
