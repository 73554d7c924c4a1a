#pragma once
// Running a peer program from a benchmark: argv only, never a shell.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.hpp"

extern char** environ;

namespace velmora::bench {

// The cores this process may run on (its affinity mask): the size a peer's thread pool is given, as
// ours takes it, so `taskset -c …` gives both sides the same cores.
inline unsigned affinity_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// The first line of /proc/loadavg: the machine is shared, so figures are read with it.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string s;
  std::getline(in, s);
  return s;
}

// One finished child: its standard output, wall and CPU seconds (user and system, with the children
// it waited for) and peak resident memory. Exec carries the bench's own peak over into the child's
// figure, so a peak no higher than the bench's when the child started cannot be told apart and is
// given as 0; a peer that must always report one prints its own high-water mark.
struct ChildRun {
  bool ok = false;
  std::string out;
  double seconds = 0, cpu_seconds = 0, peak_mib = 0;
};

// Runs a program (argv, no shell; looked up in PATH unless it names a path) to its end.
inline ChildRun run_child(std::vector<std::string> args) {
  ChildRun run;
  const double inherited_mib = peak_mib_of(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = cpu_seconds_of(usage);
  const double peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.peak_mib = peak_mib > inherited_mib ? peak_mib : 0.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// run_child through a small Python process that waits for the program and reports, for it and the
// processes it waited for, the largest peak memory and their CPU time: a process this small passes
// no peak of its own on, so a peer smaller than the bench is measured instead of read as 0. Wall
// time includes Python's start (about 20 ms); CPU time does not.
inline ChildRun run_child_measured(std::vector<std::string> args) {
  char report[] = "/tmp/velmora-bench-peak-XXXXXX";
  const int fd = mkstemp(report);
  if (fd < 0) return {};
  close(fd);
  std::vector<std::string> wrapped = {
      "python3", "-c",
      "import resource, subprocess, sys\n"
      "code = subprocess.run(sys.argv[2:]).returncode\n"
      "u = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
      "open(sys.argv[1], 'w').write(f'{u.ru_maxrss} {u.ru_utime + u.ru_stime}')\n"
      "sys.exit(code)\n",
      report};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  ChildRun run = run_child(std::move(wrapped));
  double kib = 0, cpu = 0;
  if (FILE* f = std::fopen(report, "r")) {
    if (std::fscanf(f, "%lf %lf", &kib, &cpu) == 2) {
      run.peak_mib = kib / 1024.0;
      run.cpu_seconds = cpu;
    }
    std::fclose(f);
  }
  unlink(report);
  return run;
}

// Runs a program (argv, no shell) and returns its standard output; empty when it failed.
inline std::string child_output(std::vector<std::string> args) {
  ChildRun run = run_child(std::move(args));
  return run.ok ? std::move(run.out) : std::string();
}

// Starts a program (argv, no shell; looked up in PATH) with its standard output thrown away;
// false when it could not start. The caller waits for `pid`.
inline bool spawn_quiet(std::vector<std::string> args, pid_t& pid) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  return spawned == 0;
}

}  // namespace velmora::bench
