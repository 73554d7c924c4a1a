/*
 * Measures how fast the installed vision models run on the processor and on the graphics card, and
 * words a verdict from the result. A run picks a sample picture and up to two models, times them
 * on one device after the other, and gathers one row per device. A device that fails gives a row
 * with its error, so the other device's figures still reach the report. The engine may name a
 * different provider from the device asked for, and the rows are adjusted for that before the
 * verdict is drawn from them.
 */
#include "engine/benchmark.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "platform/machine_facts.hpp"
#include "platform/system_facts.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::engine {

namespace {

constexpr std::uint64_t kDefaultRuns = 5;
constexpr std::uint64_t kMaxRuns = 20;
constexpr double kBytesPerGb = 1024.0 * 1024.0 * 1024.0;
// Eight hours in milliseconds: 8 × 3600 × 1000.
constexpr double kPageMsPerEightHours = 28'800'000.0;
constexpr double kRealTimeRate = 15.0;
constexpr double kUsableRate = 5.0;
// Set below the 8 GB that the message advises, so a machine that reports 7.6 passes without the
// note.
constexpr double kEnoughMemoryGb = 7.5;

// Both the device name shown in a row and the provider name that report_rows compares with.
// Changing it for display alone would stop a graphics run that fell back to the processor from
// being recognised.
constexpr std::string_view kDeviceCpu = "CPU";
constexpr std::string_view kDeviceGpu = "그래픽카드";
constexpr std::string_view kGpuUnusable = "사용 불가 (CPU 로 동작)";
constexpr std::string_view kFailedProvider = "-";
constexpr std::string_view kColDetect = "탐지 1장";
constexpr std::string_view kColClassify = "분류 1장";
constexpr std::string_view kColDetectRate = "초당 처리(탐지)";
constexpr std::string_view kColClassifyRate = "초당 처리(분류)";
constexpr std::string_view kLogLabel = "성능 측정";
constexpr std::array<std::string_view, 3> kSampleNames = {"sample_detect_street.jpg", "sample_classify_dog.jpg",
                                                         "test_image.jpg"};

// The error is what makes bench_verdict skip the row. The provider "-" differs from "CPU", so
// report_rows leaves a failed graphics row as it is and its error stays visible.
BenchRow failed_row(std::string_view device, std::string error) {
  BenchRow row;
  row.device = std::string(device);
  row.provider = std::string(kFailedProvider);
  row.error = std::move(error);
  return row;
}

// The names are tried in order and the first readable file wins; a file that cannot be read is
// passed over without a message.
std::optional<std::string> read_sample(const ModelsDir& models_dir) {
  for (const std::string_view name : kSampleNames) {
    if (auto bytes = files::read_all(models_dir.file_path(name))) return std::move(*bytes);
  }
  return std::nullopt;
}

}  // namespace

json::Json to_json(const BenchRow& row) {
  json::Json j = json::Json::object();
  j["device"] = row.device;
  j["provider"] = row.provider;
  j["a_ms"] = row.a_ms;
  j["b_ms"] = row.b_ms;
  j["throughput"] = row.throughput;
  // The key is written in either case, with null for no error. Both branches are wrapped because
  // the conditional needs a single type.
  j["error"] = row.error ? json::Json(*row.error) : json::Json(nullptr);
  return j;
}

json::Json to_json(const BenchReport& report) {
  json::Json j = json::Json::object();
  j["kind"] = report.kind;
  j["col_a"] = report.col_a;
  j["col_b"] = report.col_b;
  j["col_c"] = report.col_c;
  j["cpu"] = report.cpu;
  j["cores"] = report.cores;
  j["memory_gb"] = report.memory_gb;
  j["runs"] = report.runs;
  json::Json rows = json::Json::array();
  for (const BenchRow& row : report.rows) rows.push_back(to_json(row));
  j["rows"] = std::move(rows);
  j["verdict"] = report.verdict;
  return j;
}

// No value gives 5, 0 gives 1 and 50 gives 20. The lower limit also keeps time_model_runs from
// dividing by zero.
std::uint64_t bench_run_count(std::optional<std::uint64_t> runs) {
  return std::clamp<std::uint64_t>(runs.value_or(kDefaultRuns), 1, kMaxRuns);
}

// Takes the first model in list order that has the category, has its files ready and has a card in
// the registry. An entry without a card is passed over and the search goes on. The card is
// returned as a copy, so it does not depend on the registry's lifetime.
std::optional<ModelMetadata> pick_model_for_category(const ModelsDir& models_dir, const ModelRegistry& registry,
                                                     ModelCategory category) {
  for (const ModelInfo& info : list_model_infos(models_dir, registry)) {
    if (info.category != model_category_name(category) || !info.files_ready) continue;
    if (const ModelMetadata* card = find_model(registry, info.model_id)) return *card;
  }
  return std::nullopt;
}

// Gives the mean time of one run together with the provider the engine reports. One failed run
// fails the whole measurement, so a mean never covers fewer runs than asked for.
Result<TimedRuns> time_model_runs(BenchDevice device, std::uint64_t runs, const ModelMetadata& card,
                                  const std::string& sample, const BenchContext& context) {
  auto engine = load_engine(card, device == BenchDevice::Cpu, context.models_dir);
  if (!engine) return fail(engine.error().display());
  // The picture is a view of the sample's bytes, not a copy, so the sample must live through all
  // the runs.
  const auto bytes = std::as_bytes(std::span(sample));
  const std::span<const std::uint8_t> picture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // One run before the clock starts keeps first-run costs out of the mean, and loading is left out
  // too. It also shows early whether the model can process the picture at all.
  if (auto warm = run_model(*engine, picture, context.fine_detection.load()); !warm) {
    return fail(warm.error().display());
  }
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < runs; ++i) {
    // The detection setting is read again for each run, so a change made during the benchmark
    // takes effect from the next run.
    if (auto out = run_model(*engine, picture, context.fine_detection.load()); !out) {
      return fail(out.error().display());
    }
  }
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return TimedRuns{engine->provider, elapsed.count() / static_cast<double>(runs)};
}

// With `pages` the result is how many runs of b_ms fit into eight hours, rounded down: 2000 ms
// gives 14400. Otherwise it is runs of a_ms per second: 40 ms gives 25. Times under 1 ms count as
// 1 ms, which avoids a division by zero and limits the second figure to 1000.
double bench_throughput(double a_ms, double b_ms, bool pages) {
  if (pages) return std::floor(kPageMsPerEightHours / std::max(b_ms, 1.0));
  return 1000.0 / std::max(a_ms, 1.0);
}

BenchRow benchmark_device(const BenchPlan& plan, BenchDevice device, std::uint64_t runs,
                          const BenchContext& context) {
  const std::string_view name = device == BenchDevice::Cpu ? kDeviceCpu : kDeviceGpu;
  // Both models must succeed for the row to carry timings; if the second fails, the first one's
  // time is dropped too. Without a second model b_ms stays 0. The provider shown is the one the
  // first model ran on.
  auto a = time_model_runs(device, runs, plan.first, plan.sample, context);
  if (!a) return failed_row(name, a.error());
  double b_ms = 0.0;
  if (plan.second) {
    auto b = time_model_runs(device, runs, *plan.second, plan.sample, context);
    if (!b) return failed_row(name, b.error());
    b_ms = b->mean_ms;
  }
  BenchRow row;
  row.device = std::string(name);
  row.provider = a->provider;
  row.a_ms = a->mean_ms;
  row.b_ms = b_ms;
  row.throughput = bench_throughput(row.a_ms, row.b_ms, plan.pages);
  return row;
}

// A graphics run that reports the provider "CPU" really ran on the processor. Its timings are
// replaced by the processor row's, so that small differences between two runs on the same hardware
// don't look like a difference between devices.
std::vector<BenchRow> report_rows(BenchRow cpu, BenchRow graphics) {
  if (graphics.provider == kDeviceCpu) {
    // Has to come before the processor row is moved out below. The copy takes over every field, so
    // the device name and provider are then set again.
    graphics = cpu;
    graphics.device = std::string(kDeviceGpu);
    graphics.provider = std::string(kGpuUnusable);
  }
  return {std::move(cpu), std::move(graphics)};
}

// Judges by the fastest usable row alone, compared on the first model's time.
std::string bench_verdict(const std::vector<BenchRow>& rows, double memory_gb, bool detection) {
  const BenchRow* best = nullptr;
  for (const BenchRow& row : rows) {
    // Written as a negation so that a NaN time is skipped along with zero and negative ones.
    if (row.error || !(row.a_ms > 0.0)) continue;
    // The strict comparison keeps the earlier row on a tie. When the graphics row is a copy of the
    // processor's, the verdict therefore names "CPU" and not the "사용 불가" text.
    if (best == nullptr || row.a_ms < best->a_ms) best = &row;
  }
  if (best == nullptr) return "측정 실패 — 로그를 확인하세요.";
  // For a detector, 50 ms a picture is 20 per second and enough for real time, 100 ms is 10 and
  // usable, and 400 ms is 2.5 and slow. The slow message shows one decimal because whole numbers
  // would be too coarse there.
  const double t = best->throughput;
  std::string verdict;
  if (!detection) {
    // A classifier's speed says nothing about what cameras need.
    verdict = fmt::format("탐지 모델이 없어 분류만 쟀습니다. 초당 약 {:.0f}장 ({})", t, best->provider);
  } else if (t >= kRealTimeRate) {
    verdict = fmt::format("실시간 분석에 충분합니다. 초당 약 {:.0f}장 ({}) — 카메라 여러 대도 가능", t, best->provider);
  } else if (t >= kUsableRate) {
    verdict = fmt::format("사용 가능합니다. 초당 약 {:.0f}장 ({}). 카메라 1~2대 권장, 정밀 모드는 느려질 수 있습니다.", t,
                          best->provider);
  } else {
    verdict = fmt::format("느립니다. 초당 {:.1f}장. 그래픽카드가 있는 PC 를 권장합니다.", t);
  }
  if (memory_gb < kEnoughMemoryGb) verdict = fmt::format("{} (메모리 {:.0f}GB — 8GB 이상 권장)", verdict, memory_gb);
  return verdict;
}

// The sample and the models are looked up before any engine is loaded, so a missing file is
// reported without a wait.
Result<BenchReport> benchmark_task(std::optional<std::uint64_t> runs, const BenchContext& context) {
  const std::uint64_t count = bench_run_count(runs);
  const ModelRegistry registry = scan_model_registry(context.models_dir);
  auto sample = read_sample(context.models_dir);
  if (!sample) {
    return fail(fmt::format("샘플 이미지가 없습니다 ({}, {}, {})", kSampleNames[0], kSampleNames[1], kSampleNames[2]));
  }
  auto detector = pick_model_for_category(context.models_dir, registry, ModelCategory::ObjectDetection);
  auto classifier = pick_model_for_category(context.models_dir, registry, ModelCategory::Classification);
  if (!detector && !classifier) return fail("측정할 모델이 없습니다 (OCR · 탐지 · 분류 모두 없음)");

  // The detector goes first when there is one, and the classifier is then the optional second
  // model. This flag goes on to choose the column titles and the wording of the verdict, so they
  // match the model in first place.
  const bool detection = detector.has_value();
  BenchPlan plan;
  if (detection) {
    plan.first = std::move(*detector);
    plan.second = std::move(classifier);
  } else {
    // The classifier is present here, because having neither model has already returned an error.
    plan.first = std::move(*classifier);
  }
  plan.sample = std::move(*sample);

  // The devices are measured one after the other, so the two runs do not compete for the machine
  // and distort each other's times.
  BenchRow cpu = benchmark_device(plan, BenchDevice::Cpu, count, context);
  BenchRow graphics = benchmark_device(plan, BenchDevice::Gpu, count, context);

  BenchReport report;
  report.kind = "vision";
  report.col_a = std::string(detection ? kColDetect : kColClassify);
  report.col_b = plan.second ? std::string(kColClassify) : std::string("-");
  report.col_c = std::string(detection ? kColDetectRate : kColClassifyRate);
  report.cpu = std::string(text::trim(platform::LinuxMachineFacts().cpu_brand().value_or("")));
  report.cores = platform::logical_processor_count();
  report.memory_gb = static_cast<double>(platform::total_memory_bytes().value_or(0)) / kBytesPerGb;
  report.runs = count;
  report.rows = report_rows(std::move(cpu), std::move(graphics));
  // Reads the rows from the report, after report_rows has adjusted them; the local rows have been
  // moved from by now.
  report.verdict = bench_verdict(report.rows, report.memory_gb, detection);
  return report;
}

// Wraps the measurement with log lines. An error is returned only when no report could be made; a
// device that failed is still a row in a successful report.
Result<BenchReport> run_benchmark(std::optional<std::uint64_t> runs, const BenchContext& context) {
  logging::log_line("INFO", "성능 측정 시작");
  auto report = benchmark_task(runs, context);
  if (!report) {
    logging::log_line("ERROR", logging::format_capped("{}: {}", kLogLabel, report.error()));
    return report;
  }
  for (const BenchRow& row : report->rows) {
    logging::log_line("INFO", logging::format_capped("성능: {} {} — {} {:.0f}ms, {} {:.0f}ms", row.device, row.provider,
                                          report->col_a, row.a_ms, report->col_b, row.b_ms));
  }
  return report;
}

}  // namespace velmora::engine
