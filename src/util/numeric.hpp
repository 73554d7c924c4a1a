#pragma once
// Float-to-integer conversions that saturate instead of invoking undefined behaviour.
#include <cmath>
#include <concepts>
#include <limits>

namespace velmora {

// NaN becomes 0; values beyond the target's range become its minimum or maximum.
// The fraction is dropped (towards zero), as a cast would.
template <std::integral To, std::floating_point From>
constexpr To sat_cast(From v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<From>(std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (v >= static_cast<From>(std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

// Rounds half away from zero, then converts as sat_cast does.
template <std::integral To, std::floating_point From>
To round_sat(From v) {
  return sat_cast<To>(std::round(v));
}

// Rounds down, then converts as sat_cast does.
template <std::integral To, std::floating_point From>
To floor_sat(From v) {
  return sat_cast<To>(std::floor(v));
}

}  // namespace velmora
