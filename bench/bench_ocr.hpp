#pragma once
// What the OCR benchmarks share (beside the text pages and the OCR engine of the tests): their
// arguments, wall time, the machine's load, pinning to one core, and running a helper program
// (argv, no shell) with its standard output captured.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_child.hpp"
#include "engine/onnx_engine.hpp"
#include "support/ocr_models.hpp"
#include "support/text_pages.hpp"

namespace velmora::bench {

inline std::filesystem::path repo_models() { return VELMORA_REPO_MODELS_DIR; }

// --rounds N (default `rounds`) and --core N (pinned: -1 when absent).
struct BenchArgs {
  int rounds = 1;
  int core = -1;
};

inline BenchArgs parse_args(int argc, char** argv, int rounds) {
  BenchArgs args{rounds, -1};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--rounds") args.rounds = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--core") args.core = std::atoi(argv[i + 1]);
  }
  return args;
}

// The Python of the anchors' OCR environment (made by bench/anchors/setup).
inline std::filesystem::path anchor_python() {
  return std::filesystem::path(VELMORA_BENCH_DIR) / "anchors" / ".venv-ocr" / "bin" / "python";
}

inline std::filesystem::path anchor_script(const char* name) {
  return std::filesystem::path(VELMORA_BENCH_DIR) / "anchors" / name;
}

inline double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time of this process, all its threads.
inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Pins this thread, and every thread and program it starts later, to one core.
inline bool pin_to_core(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return sched_setaffinity(0, sizeof(set), &set) == 0;
}

// Threads of this process allowed on any core but `core`.
inline std::size_t threads_off_core(int core) {
  std::size_t off = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(tid, sizeof(set), &set) != 0) continue;
    off += CPU_COUNT(&set) != 1 || !CPU_ISSET(core, &set);
  }
  return off;
}

// The installed OCR card's engine on the CPU, or nothing (with a message). With `core` given (this
// process pinned to it), says so when a thread its sessions started may run elsewhere.
inline std::optional<engine::OnnxEngine> ocr_engine(int core) {
  auto loaded = testing::installed_ocr_engine();
  if (!loaded) {
    std::fprintf(stderr, "OCR engine: %s\n", loaded.error().display().c_str());
    return std::nullopt;
  }
  if (core >= 0) {
    if (const std::size_t off = threads_off_core(core)) std::printf("%zu threads may leave core %d\n", off, core);
  }
  return std::move(*loaded);
}

// Runs a program and returns what it wrote to standard output, or nothing when it could not be
// started or did not exit with 0.
inline std::optional<std::string> run_capture(std::vector<std::string> args) {
  ChildRun run = run_child(std::move(args));
  if (!run.ok) return std::nullopt;
  return std::move(run.out);
}

// Runs a Python anchor of bench/anchors with `args` and then every page's path; its standard
// output, or nothing (with a hint) when it did not run.
inline std::optional<std::string> run_anchor(const char* script, std::vector<std::string> args,
                                             const std::vector<std::filesystem::path>& pages) {
  args.insert(args.begin(), {anchor_python().string(), anchor_script(script).string()});
  for (const auto& page : pages) args.push_back(page.string());
  ChildRun run = run_child(std::move(args));
  if (!run.ok) {
    std::printf("  %s did not run (run bench/anchors/setup once)\n", script);
    return std::nullopt;
  }
  std::printf("  %s: %.1f CPU s, peak %.0f MiB (this bench so far: peak %.0f MiB)\n", script, run.cpu_seconds,
              run.peak_mib, peak_mib_of(RUSAGE_SELF));
  return std::move(run.out);
}

// The pinned half of a benchmark: this program again with --core, its figures printed here.
inline void print_pinned_run(const char* self, int rounds, int core) {
  std::fflush(stdout);
  const auto pinned = run_capture({self, "--rounds", std::to_string(rounds), "--core", std::to_string(core)});
  std::printf("%s", pinned ? pinned->c_str() : "\npinned run failed\n");
}

// Pins to `core` when it is given (before any thread starts, so every later thread and program
// inherits it), else notes the machine's load. False when pinning fails.
inline bool start_run(const BenchArgs& args) {
  if (args.core >= 0) {
    if (pin_to_core(args.core)) return true;
    std::fprintf(stderr, "cannot pin to core %d\n", args.core);
    return false;
  }
  std::printf("machine: %u logical cores, shared with other builds; load average %s\n",
              std::thread::hardware_concurrency(), load_average().c_str());
  return true;
}

}  // namespace velmora::bench
