#pragma once
// What the OCR benchmarks share (beside the text pages of the tests): the installed OCR engine, wall time, pinning to one core, and running a helper program (argv, no shell) with its
// standard output captured.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/model_registry.hpp"
#include "engine/onnx_engine.hpp"
#include "support/text_pages.hpp"

extern char** environ;

namespace velmora::bench {

inline std::filesystem::path repo_models() { return VELMORA_REPO_MODELS_DIR; }

// The Python of the anchors' environment (bench/anchors/setup.sh).
inline std::filesystem::path anchor_python() {
  return std::filesystem::path(VELMORA_BUILD_DIR) / "anchors" / "venv" / "bin" / "python";
}

inline std::filesystem::path anchor_script(const char* name) {
  return std::filesystem::path(VELMORA_BENCH_DIR) / "anchors" / name;
}

// The installed OCR card's engine on the CPU, or nothing (with a message).
inline std::optional<engine::OnnxEngine> ocr_engine() {
  const engine::ModelsDir models = engine::ModelsDir::fixed(repo_models());
  const engine::ModelRegistry registry = engine::scan_model_registry(models);
  const engine::ModelMetadata* card = engine::find_model(registry, "ocr_korean");
  if (card == nullptr) {
    std::fprintf(stderr, "no OCR card: run bash scripts/download_models.sh\n");
    return std::nullopt;
  }
  auto loaded = engine::load_engine(*card, true, models);
  if (!loaded) {
    std::fprintf(stderr, "OCR engine: %s\n", loaded.error().display().c_str());
    return std::nullopt;
  }
  return std::move(*loaded);
}

inline double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Pins this thread, and every thread and program it starts later, to one core.
inline bool pin_to_core(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return sched_setaffinity(0, sizeof(set), &set) == 0;
}

// Runs a program and returns what it wrote to standard output, or nothing when it could not be
// started or did not exit with 0.
inline std::optional<std::string> run_capture(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string out;
  if (spawned == 0) {
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace velmora::bench
