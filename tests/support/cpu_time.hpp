#pragma once
// CPU time this process spends, for tests that hold hostile inputs to a cost: CPU seconds, never
// wall time, so a busy CI machine does not fail them. Work the process hands to a helper program
// (the PDF engine's host) is counted through children_cpu_seconds() once that program has ended.
#include <sys/resource.h>
#include <time.h>

namespace velmora::testing {

inline double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds `f` takes in this process, its worker threads included.
template <typename F>
double cpu_seconds_of(F&& f) {
  const double start = process_cpu_seconds();
  f();
  return process_cpu_seconds() - start;
}

}  // namespace velmora::testing
