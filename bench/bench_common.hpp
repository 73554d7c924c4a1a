#pragma once
// What the benchmark programs share.
#include <algorithm>
#include <vector>

// The middle sample (the upper middle one of an even count); 0 for no samples.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
