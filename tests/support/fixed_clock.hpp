#pragma once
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

}  // namespace velmora::testing
