#pragma once
// CPU time this process spends, for tests that hold hostile inputs to a cost: CPU seconds, never
// wall time, so a busy CI machine does not fail them. Work handed to a helper program (the PDF
// engine's host) is read from that program's own figures.
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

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

// CPU seconds a running helper program has used so far (user and system), from /proc; 0 when it
// cannot be read.
inline double cpu_seconds_of_process(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  double ticks = 0;
  // After the name: state, then 10 fields, then utime and stime.
  for (int i = 0; i < 13 && fields >> field; ++i) {
    if (i >= 11) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace velmora::testing
