#pragma once
// What the benchmark programs share.
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <vector>

// The middle sample (the upper middle one of an even count); 0 for no samples.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU seconds (user and system) of a resource-usage record.
inline double cpu_seconds_of(const rusage& use) {
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// CPU seconds of `who` (RUSAGE_SELF: every thread of this process; RUSAGE_CHILDREN: the children it
// has waited for) so far.
inline double cpu_seconds_of(int who) {
  rusage use{};
  getrusage(who, &use);
  return cpu_seconds_of(use);
}

// CPU seconds of the calling thread so far.
inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Peak resident memory in MiB of `who` (for RUSAGE_CHILDREN: the largest child waited for).
inline double peak_mib_of(int who) {
  rusage use{};
  getrusage(who, &use);
  return static_cast<double>(use.ru_maxrss) / 1024.0;
}
