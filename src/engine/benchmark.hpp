#pragma once
// The performance benchmark: the installed detector and classifier, each loaded on the CPU and on
// the graphics card and run several times on a sample picture of the models folder, then one
// sentence on what this PC is good for. It scans the folder itself and loads its own engines: the
// CPU-only flag, the loaded engine and the application's registry are neither read nor changed.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model_card.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::engine {

enum class BenchDevice { Cpu, Gpu };

// What is measured.
struct BenchPlan {
  ModelMetadata first;
  std::optional<ModelMetadata> second;
  std::string sample;  // the picture file's bytes, as read
  // Throughput in pages per eight hours from the second model's time; never set by
  // benchmark_task.
  bool pages = false;
};

// One measured device; a failed row has provider "-", the error and zeros.
struct BenchRow {
  std::string device;    // "CPU" or "그래픽카드"
  std::string provider;  // the engine's provider label, "-" or "사용 불가 (CPU 로 동작)"
  double a_ms = 0.0;
  double b_ms = 0.0;
  double throughput = 0.0;
  std::optional<std::string> error;
};

struct BenchReport {
  std::string kind;
  std::string col_a;
  std::string col_b;
  std::string col_c;
  std::string cpu;
  std::uint64_t cores = 0;
  double memory_gb = 0.0;
  std::uint64_t runs = 0;
  std::vector<BenchRow> rows;
  std::string verdict;
};

// Keys in field order.
json::Json to_json(const BenchRow& row);
json::Json to_json(const BenchReport& report);

// What the benchmark reads besides the models folder: the fine-detection flag run_model reads per
// detection call.
struct BenchContext {
  ModelsDir models_dir;
  const std::atomic<bool>& fine_detection;
};

// 5 when absent, then at least 1 and at most 20.
std::uint64_t bench_run_count(std::optional<std::uint64_t> runs);

// The first entry of the model list (ascending id) of that category whose files are all there.
std::optional<ModelMetadata> pick_model_for_category(const ModelsDir& models_dir, const ModelRegistry& registry,
                                                     ModelCategory category);

struct TimedRuns {
  std::string provider;
  double mean_ms = 0.0;
};

// Loads the card on that device, runs it once untimed, then `runs` timed runs on the sample
// (decoding included). Errors are the engine's display texts.
Result<TimedRuns> time_model_runs(BenchDevice device, std::uint64_t runs, const ModelMetadata& card,
                                  const std::string& sample, const BenchContext& context);

// Pictures per second, 1000 / max(a_ms, 1); with the pages flag, pages per eight hours,
// floor(28,800,000 / max(b_ms, 1)).
double bench_throughput(double a_ms, double b_ms, bool pages);

// One row; never fails (failures become the row's error).
BenchRow benchmark_device(const BenchPlan& plan, BenchDevice device, std::uint64_t runs,
                          const BenchContext& context);

// The two rows as reported: a graphics row that fell back to the CPU becomes a copy of the CPU
// row with provider "사용 불가 (CPU 로 동작)".
std::vector<BenchRow> report_rows(BenchRow cpu, BenchRow graphics);

// The verdict over the reported rows, with the memory note below 7.5 GB. Only a detector's speed
// (`detection`) is judged for cameras.
std::string bench_verdict(const std::vector<BenchRow>& rows, double memory_gb, bool detection);

// The blocking body of run_benchmark.
Result<BenchReport> benchmark_task(std::optional<std::uint64_t> runs, const BenchContext& context);

// run_benchmark: the task with its log lines ("성능 측정 시작", one per row, or the ERROR line).
Result<BenchReport> run_benchmark(std::optional<std::uint64_t> runs, const BenchContext& context);

}  // namespace velmora::engine
