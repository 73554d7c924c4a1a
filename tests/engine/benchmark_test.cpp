// The benchmark over a models folder of the test's own, with the synthetic models, and its rows and
// verdict as pure functions.
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/benchmark.hpp"
#include "fixture_models.hpp"
#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"

namespace velmora::engine {
namespace {

using testing::write_text;

namespace fs = std::filesystem;

// Builds the YAML card of a classifier. The file it names need not exist or be a real model, which
// the tests for absent and broken models rely on.
std::string classifier_card(const std::string& id, const std::string& file) {
  return "model_id: " + id + "\ncategory: classification\nfile: " + file +
         "\ninput:\n  width: 320\n  height: 240\n  channels: 3\noutput:\n  type: classification\n"
         "postprocess:\n  type: softmax_topk\n";
}

std::string detector_card(const std::string& id, const std::string& file) {
  return "model_id: " + id + "\ncategory: object_detection\nfile: " + file +
         "\ninput:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n"
         "output:\n  type: boxes\npostprocess:\n  type: yolox\n";
}

// Gives each test its own temporary models folder, since gtest builds a new fixture object per
// test. The add_ helpers put in cards, models and samples, and what a test leaves out is what it
// examines. Anything added stays for later calls in the same test, so one test can measure before
// and after a second model arrives.
class Benchmark : public ::testing::Test {
 protected:
  fs::path models() const { return dir_ / "models"; }
  BenchContext context() const { return {ModelsDir::fixed(models()), fine_}; }

  // The card is written first because write_text also creates the models folder, which copy_file
  // would not do.
  void add_classifier(const std::string& id = "cls") {
    write_text(models() / (id + ".yaml"), classifier_card(id, "classifier_probs.onnx"));
    fs::copy_file(testing::fixture_model_path("classifier_probs.onnx"), models() / "classifier_probs.onnx",
                  fs::copy_options::overwrite_existing);
  }
  // Cards with different ids share one model file, so a second call copies over the first; without
  // overwrite_existing, copy_file would throw.
  void add_detector(const std::string& id = "det") {
    write_text(models() / (id + ".yaml"), detector_card(id, "yolox_stub.onnx"));
    fs::copy_file(testing::fixture_model_path("yolox_stub.onnx"), models() / "yolox_stub.onnx",
                  fs::copy_options::overwrite_existing);
  }
  // The picture is encoded as a real JPEG because the benchmark reads its sample from disk.
  // ASSERT_TRUE leaves just this helper on failure, so the test itself would continue without a
  // sample.
  void add_sample(const std::string& name = "test_image.jpg") {
    const image::Image picture = testing::solid(160, 120, image::PixelFormat::Rgb8, {90, 140, 200, 255});
    auto jpeg = image::encode_jpeg(picture.view(), 90);
    ASSERT_TRUE(jpeg) << jpeg.error();
    write_text(models() / name, std::string(jpeg->begin(), jpeg->end()));
  }

  testing::TempDir dir_;
  std::atomic<bool> fine_{false};
};

TEST_F(Benchmark, RunCountIsBounded) {
  add_classifier();
  add_sample();
  // The count is held between 1 and 20, with 5 when none is given: 0 is raised to 1 and 50 is cut
  // to 20.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> runs;
    std::uint64_t expected;
  } cases[] = {{"absent", std::nullopt, 5}, {"zero", 0, 1}, {"fifty", 50, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = benchmark_task(c.runs, context());
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->runs, c.expected);
  }
}

TEST_F(Benchmark, NoSampleIsOneErrorLineAndLoadsNothing) {
  add_classifier();
  // The watch has to exist before the run, because the whole log is compared below, including its
  // first line.
  const testing::LogWatch log;
  auto report = run_benchmark(std::nullopt, context());
  ASSERT_FALSE(report);
  const std::string text =
      "샘플 이미지가 없습니다 (sample_detect_street.jpg, sample_classify_dog.jpg, test_image.jpg)";
  EXPECT_EQ(report.error(), text);
  // A load would have logged the graphics fallback.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] 성능 측정 시작", "[ERROR] 성능 측정: " + text}));
}

// The card is present but its model file is not, so the model doesn't count as ready. The sample
// is added so that the missing model is the one thing left to refuse.
TEST_F(Benchmark, NoReadyModelIsRefused) {
  add_sample();
  write_text(models() / "cls.yaml", classifier_card("cls", "absent.onnx"));
  auto report = benchmark_task(1, context());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "측정할 모델이 없습니다 (OCR · 탐지 · 분류 모두 없음)");
}

TEST_F(Benchmark, OnlyAClassifierIsTimedAsClassificationWithNoCameraVerdict) {
  add_classifier();
  add_sample("sample_classify_dog.jpg");
  const testing::LogWatch log;
  auto report = run_benchmark(2, context());
  ASSERT_TRUE(report) << report.error();
  const json::Json j = to_json(*report);
  EXPECT_EQ(j["kind"], "vision");
  EXPECT_EQ(j["col_a"], "분류 1장");
  EXPECT_EQ(j["col_b"], "-");
  EXPECT_EQ(j["col_c"], "초당 처리(분류)");
  // The report has two rows in a fixed order, CPU first and graphics second, even when one device
  // could not be used.
  ASSERT_EQ(report->rows.size(), 2u);
  const BenchRow& cpu = report->rows[0];
  const BenchRow& graphics = report->rows[1];
  EXPECT_EQ(cpu.device, "CPU");
  EXPECT_EQ(cpu.provider, "CPU");
  EXPECT_GT(cpu.a_ms, 0.0);
  // With no detector the classifier takes the first column, so the second has no model and stays
  // at 0.
  EXPECT_EQ(cpu.b_ms, 0.0);
  EXPECT_FALSE(cpu.error);
  // No graphics provider on this platform: the row repeats the CPU figures.
  EXPECT_EQ(graphics.device, "그래픽카드");
  EXPECT_EQ(graphics.provider, "사용 불가 (CPU 로 동작)");
  EXPECT_EQ(graphics.a_ms, cpu.a_ms);
  EXPECT_EQ(graphics.throughput, cpu.throughput);
  // The verdict is recomputed from the report's own rows and memory, so the check holds whatever
  // the speed or memory of the machine.
  EXPECT_EQ(report->verdict, bench_verdict(report->rows, report->memory_gb, false));
  EXPECT_TRUE(report->verdict.starts_with("탐지 모델이 없어 분류만 쟀습니다.")) << report->verdict;

  // Key order is part of the check, so the JSON type must keep insertion order. In the row,
  // "error" is listed although the CPU row has none: the key is written either way.
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "col_a", "col_b", "col_c", "cpu", "cores", "memory_gb", "runs",
                                            "rows", "verdict"}));
  keys.clear();
  for (const auto& [key, value] : j["rows"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"device", "provider", "a_ms", "b_ms", "throughput", "error"}));

  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[INFO] 성능 측정 시작");
  // The rows are logged last, one line for each, so they are counted from the end. Loading may log
  // lines of its own in between, such as the graphics fallback.
  EXPECT_EQ(lines[lines.size() - 2], fmt::format("[INFO] 성능: CPU CPU — 분류 1장 {:.0f}ms, - 0ms", cpu.a_ms));
  EXPECT_EQ(lines.back(),
            fmt::format("[INFO] 성능: 그래픽카드 사용 불가 (CPU 로 동작) — 분류 1장 {:.0f}ms, - 0ms", cpu.a_ms));
}

// The classifier's column depends on what else is there: first when alone, second once a detector
// exists. The one sample in the folder serves both models, although it carries the detector's
// sample name.
TEST_F(Benchmark, DetectorComesFirstAndClassifierSecond) {
  add_detector();
  add_sample("sample_detect_street.jpg");
  auto alone = benchmark_task(1, context());
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_EQ(alone->col_b, "-");
  for (const BenchRow& row : alone->rows) {
    EXPECT_GT(row.a_ms, 0.0);
    EXPECT_EQ(row.b_ms, 0.0);
  }

  add_classifier();
  auto both = benchmark_task(1, context());
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->col_b, "분류 1장");
  EXPECT_GT(both->rows[0].b_ms, 0.0);
  EXPECT_FALSE(both->rows[0].error);
}

// The file exists, so the card passes as ready and the failure comes at loading. The report as a
// whole still succeeds; the error travels in the rows, with zero times and "-" as provider.
TEST_F(Benchmark, ModelThatFailsToLoadFailsBothRows) {
  write_text(models() / "broken.yaml", classifier_card("broken", "broken.onnx"));
  write_text(models() / "broken.onnx", "not a model");
  add_sample();
  auto report = benchmark_task(1, context());
  ASSERT_TRUE(report) << report.error();
  for (const BenchRow& row : report->rows) {
    EXPECT_EQ(row.provider, "-");
    ASSERT_TRUE(row.error);
    EXPECT_TRUE(row.error->starts_with("모델 로드 실패: ")) << *row.error;
    EXPECT_EQ(row.a_ms, 0.0);
    EXPECT_EQ(row.throughput, 0.0);
  }
  EXPECT_EQ(report->rows[1].device, "그래픽카드");
  // Just the start is compared, because a machine with little memory gets a note appended to the
  // verdict.
  EXPECT_TRUE(report->verdict.starts_with("측정 실패 — 로그를 확인하세요.")) << report->verdict;
}

// a_det comes first by id but its file is absent, and c_det was added before b_det. Picking b_det
// shows that the order is by id, not by creation.
TEST_F(Benchmark, PickSkipsCardsWithMissingFilesInIdOrder) {
  add_detector("c_det");
  add_detector("b_det");
  write_text(models() / "a_det.yaml", detector_card("a_det", "absent.onnx"));
  const ModelsDir dir = ModelsDir::fixed(models());
  const ModelRegistry registry = scan_model_registry(dir);
  const auto picked = pick_model_for_category(dir, registry, ModelCategory::ObjectDetection);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->model_id, "b_det");
  EXPECT_FALSE(pick_model_for_category(dir, registry, ModelCategory::Classification));
}

// Leaves b_ms and error at their defaults, so a row made here counts as valid unless the test sets
// an error or a zero throughput.
BenchRow row(const char* device, const char* provider, double a_ms, double throughput) {
  BenchRow r;
  r.device = device;
  r.provider = provider;
  r.a_ms = a_ms;
  r.throughput = throughput;
  return r;
}

TEST(BenchRows, GraphicsRowThatFellBackRepeatsTheCpuRow) {
  BenchRow cpu = row("CPU", "CPU", 12.5, 80.0);
  cpu.b_ms = 3.0;
  // A graphics row whose provider is "CPU" did not run on the graphics card. Its own 11.0 ms and
  // 90.0 are discarded for the CPU row's figures, so the two rows can't suggest a difference that
  // is just measuring noise.
  const auto fell_back = report_rows(cpu, row("그래픽카드", "CPU", 11.0, 90.0));
  EXPECT_EQ(fell_back[1].device, "그래픽카드");
  EXPECT_EQ(fell_back[1].provider, "사용 불가 (CPU 로 동작)");
  EXPECT_EQ(fell_back[1].a_ms, 12.5);
  EXPECT_EQ(fell_back[1].b_ms, 3.0);
  EXPECT_EQ(fell_back[1].throughput, 80.0);

  // A failed graphics row is passed through unchanged, so its error isn't hidden behind the CPU
  // figures. A row from a real graphics provider keeps its own times too.
  BenchRow failed = row("그래픽카드", "-", 0.0, 0.0);
  failed.error = "모델 로드 실패: x";
  EXPECT_EQ(report_rows(cpu, failed)[1].provider, "-");
  EXPECT_EQ(report_rows(cpu, failed)[1].error, "모델 로드 실패: x");
  EXPECT_EQ(report_rows(cpu, row("그래픽카드", "DirectML (GPU)", 4.0, 250.0))[1].a_ms, 4.0);
}

// The flag selects which time is used and the scale. Without it, 1000 is divided by the first
// time: 40 ms gives 25. With it, 28,800,000 is divided by the second and rounded down: 700 ms
// gives 41,142.86, so 41,142. Times under 1 ms count as 1 ms, which keeps 0.5 from doubling the
// result and avoids dividing by zero.
TEST(BenchRows, ThroughputRules) {
  EXPECT_EQ(bench_throughput(0.5, 0.0, false), 1000.0);
  EXPECT_EQ(bench_throughput(40.0, 0.0, false), 25.0);
  EXPECT_EQ(bench_throughput(0.0, 0.5, true), 28'800'000.0);
  EXPECT_EQ(bench_throughput(0.0, 700.0, true), 41'142.0);
}

// The limits of 15 and 5 apply to the unrounded throughput, while the sentence prints a rounded
// one: 14.9 shows as 15 but is merely usable, and 4.96 shows as 5.0 but is slow. Memory is judged
// after rounding: 7.49 becomes 7 and adds the note, 7.5 becomes 8 and doesn't. On equal throughput
// the earlier row wins. A row with zero throughput is invalid even without an error, as the "no
// valid row" case shows.
TEST(BenchVerdict, SentenceByBestThroughputAndMemory) {
  const double plenty = 16.0;
  BenchRow failed = row("CPU", "-", 0.0, 0.0);
  failed.error = "x";
  struct Case {
    const char* name;
    std::vector<BenchRow> rows;
    double memory_gb;
    const char* expected;
    // Defaults to true so that the cases above the last one get the camera wording without naming
    // it.
    bool detection = true;
  } cases[] = {
      {"15 is real time", {row("CPU", "CPU", 66.0, 15.0)}, plenty,
       "실시간 분석에 충분합니다. 초당 약 15장 (CPU) — 카메라 여러 대도 가능"},
      {"14.9 is usable", {row("CPU", "CPU", 67.0, 14.9)}, plenty,
       "사용 가능합니다. 초당 약 15장 (CPU). 카메라 1~2대 권장, 정밀 모드는 느려질 수 있습니다."},
      {"5 is usable", {row("CPU", "CPU", 200.0, 5.0)}, plenty,
       "사용 가능합니다. 초당 약 5장 (CPU). 카메라 1~2대 권장, 정밀 모드는 느려질 수 있습니다."},
      {"4.96 is slow", {row("CPU", "CPU", 201.6, 4.96)}, plenty,
       "느립니다. 초당 5.0장. 그래픽카드가 있는 PC 를 권장합니다."},
      {"fastest row wins", {row("CPU", "CPU", 50.0, 20.0), row("그래픽카드", "DirectML (GPU)", 5.0, 200.0)}, plenty,
       "실시간 분석에 충분합니다. 초당 약 200장 (DirectML (GPU)) — 카메라 여러 대도 가능"},
      {"tie goes to the CPU row",
       {row("CPU", "CPU", 20.0, 50.0), row("그래픽카드", "사용 불가 (CPU 로 동작)", 20.0, 50.0)}, plenty,
       "실시간 분석에 충분합니다. 초당 약 50장 (CPU) — 카메라 여러 대도 가능"},
      {"failed rows are passed over", {failed, row("그래픽카드", "DirectML (GPU)", 100.0, 10.0)}, plenty,
       "사용 가능합니다. 초당 약 10장 (DirectML (GPU)). 카메라 1~2대 권장, 정밀 모드는 느려질 수 있습니다."},
      {"7.49 GB adds the note", {row("CPU", "CPU", 66.0, 15.0)}, 7.49,
       "실시간 분석에 충분합니다. 초당 약 15장 (CPU) — 카메라 여러 대도 가능 (메모리 7GB — 8GB 이상 권장)"},
      {"7.5 GB adds nothing", {row("CPU", "CPU", 66.0, 15.0)}, 7.5,
       "실시간 분석에 충분합니다. 초당 약 15장 (CPU) — 카메라 여러 대도 가능"},
      {"no valid row", {failed, row("그래픽카드", "-", 0.0, 0.0)}, plenty, "측정 실패 — 로그를 확인하세요."},
      {"a classifier alone judges no cameras", {row("CPU", "CPU", 6.0, 166.7)}, 7.49,
       "탐지 모델이 없어 분류만 쟀습니다. 초당 약 167장 (CPU) (메모리 7GB — 8GB 이상 권장)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bench_verdict(c.rows, c.memory_gb, c.detection), c.expected);
  }
}

}  // namespace
}  // namespace velmora::engine
