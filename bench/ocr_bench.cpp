// OCR of the committed text pages through run_model against RapidOCR, in the same run.
//
// The pages are the tests' twelve generated invoice pages (tests/fixtures/make_text_pages.py) with
// their true text. Ours: run_model on a warm OCR engine with the page's encoded bytes in. The peer:
// bench/anchors/rapidocr_read.py (rapidocr-onnxruntime 1.4.4 on the Python ONNX Runtime of our
// version) pointed at the same detector, recogniser and dictionary files, its line-orientation
// classifier off. Accuracy ignores white space: 1 - edit distance / true length, scored the same way
// for both; "clean" pages are those not saved as coarse JPEG.
//
// Three parts:
// - one page at a time on all cores: wall time and CPU time (every thread of the process) per
//   page, one warm-up call then the rounds;
// - the same with both pinned to one core (this program starts itself again with --core before
//   any thread exists; the anchor inherits the pinning): a cpuset as `taskset -c N` makes one;
// - a batch of 100 pages (the twelve repeated) on all cores: ours as one process reading pages on
//   as many threads as it may use cores, sharing one engine; RapidOCR as one process per core,
//   each pinned to its core on one ONNX Runtime thread (bench/anchors/rapidocr_batch.py), the
//   pages split between them. Pages per second count from the first read to the last; model
//   loading and a warm-up read are left out on both sides.
// The targets beside the figures: CPU time per page at most 0.8 × RapidOCR's, batch pages per
// second at least 1.5 × RapidOCR's. The machine is shared: read the figures with the load average
// printed at the start and the end.
//
// Prints figures; asserts nothing. Needs the installed models (scripts/download_models.sh) and the
// anchors' environment (bench/anchors/setup).
// Usage: ocr_bench [--rounds N] [--core N] (with --core: the pinned part only)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ocr.hpp"
#include "engine/model_output.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "support/cpu_mask.hpp"

namespace {

using namespace velmora;
using bench::cpu_seconds;
using bench::wall_seconds;

constexpr int kDefaultRounds = 3;
constexpr int kDefaultCore = 2;
constexpr std::size_t kBatchPages = 100;

struct Page {
  testing::TextPage truth;
  std::vector<std::uint8_t> bytes;
};

std::vector<Page> load_pages() {
  std::vector<Page> pages;
  for (testing::TextPage& t : testing::text_pages()) {
    std::ifstream in(t.path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    pages.push_back({std::move(t), std::move(bytes)});
  }
  return pages;
}

std::vector<std::string> model_args() {
  const auto models = bench::repo_models();
  return {(models / "ch_PP-OCRv4_det_infer.onnx").string(), (models / "ch_PP-OCRv4_rec_infer.onnx").string(),
          (models / "ppocr_keys_v1.txt").string()};
}

struct Reading {
  double seconds = 0.0;
  double cpu = 0.0;
  std::string text;
};

std::map<std::string, Reading> rapidocr_read(const std::vector<Page>& pages, int rounds) {
  std::vector<std::filesystem::path> paths;
  for (const Page& p : pages) paths.push_back(p.truth.path);
  std::vector<std::string> args = model_args();
  args.push_back(std::to_string(rounds));
  std::map<std::string, Reading> rows;
  const auto out = bench::run_anchor("rapidocr_read.py", args, paths);
  if (!out) return rows;
  std::istringstream in(*out);
  std::string line;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    rows[j.at("file").get<std::string>()] = {j.at("seconds").get<double>(), j.at("cpu_seconds").get<double>(),
                                             j.at("text").get<std::string>()};
  }
  return rows;
}

struct Totals {
  double seconds = 0.0;
  double cpu = 0.0;
  double accuracy = 0.0;
  double clean_accuracy = 0.0;
  int pages = 0;
  int clean = 0;

  void add(double s, double c, double a, bool is_clean) {
    seconds += s;
    cpu += c;
    accuracy += a;
    ++pages;
    if (is_clean) {
      clean_accuracy += a;
      ++clean;
    }
  }

  void print(const char* who) const {
    std::printf("  %s: %.1f ms, %.1f CPU-ms per page; accuracy %.2f %% over all pages, %.2f %% over the %d clean "
                "ones\n",
                who, seconds / pages * 1e3, cpu / pages * 1e3, accuracy / pages * 100, clean_accuracy / clean * 100,
                clean);
  }
};

void reading(const engine::OnnxEngine& engine, const std::vector<Page>& pages, int rounds, const char* label) {
  std::printf("\nOCR through run_model, %s (%d rounds per page; ms and CPU-ms per page, accuracy %%)\n", label,
              rounds);
  std::printf("  %-12s %8s %8s %7s %9s %8s %7s %6s\n", "page", "ours", "CPU", "acc", "RapidOCR", "CPU", "acc",
              "ratio");
  const auto anchor = rapidocr_read(pages, rounds);
  Totals ours_total;
  Totals anchor_total;
  for (const Page& p : pages) {
    const auto warm = engine::run_model(engine, p.bytes, false);
    const auto* out = warm ? std::get_if<engine::OcrOutput>(&*warm) : nullptr;
    if (out == nullptr) {
      std::printf("  %s: %s\n", p.truth.path.c_str(), warm ? "not an OCR output" : warm.error().display().c_str());
      return;
    }
    const double start = wall_seconds();
    const double cpu_start = cpu_seconds();
    for (int r = 0; r < rounds; ++r) (void)engine::run_model(engine, p.bytes, false);
    const double ours = (wall_seconds() - start) / rounds;
    const double ours_cpu = (cpu_seconds() - cpu_start) / rounds;
    const std::string truth = testing::page_text(p.truth);
    const double ours_acc = testing::char_accuracy(truth, out->text);
    const bool clean = !p.truth.degraded;
    ours_total.add(ours, ours_cpu, ours_acc, clean);
    const std::string name = p.truth.path.filename().string();
    const auto a = anchor.find(name);
    if (a == anchor.end()) {
      std::printf("  %-12s %8.1f %8.1f %7.2f\n", name.c_str(), ours * 1e3, ours_cpu * 1e3, ours_acc * 100);
      continue;
    }
    const double anchor_acc = testing::char_accuracy(truth, a->second.text);
    anchor_total.add(a->second.seconds, a->second.cpu, anchor_acc, clean);
    std::printf("  %-12s %8.1f %8.1f %7.2f %9.1f %8.1f %7.2f %6.2f\n", name.c_str(), ours * 1e3, ours_cpu * 1e3,
                ours_acc * 100, a->second.seconds * 1e3, a->second.cpu * 1e3, anchor_acc * 100,
                ours / a->second.seconds);
  }
  ours_total.print("ours");
  if (anchor_total.pages == ours_total.pages) {
    anchor_total.print("RapidOCR");
    std::printf("  ours / RapidOCR: wall time %.3f, CPU time %.3f (target for CPU time: at most 0.8)\n",
                ours_total.seconds / anchor_total.seconds, ours_total.cpu / anchor_total.cpu);
  }
}

struct BatchRun {
  double seconds = 0.0;
  double cpu = 0.0;
  std::size_t pages = 0;
};

// Ours: one thread per usable core, each taking the next page until none is left.
BatchRun ours_batch(const engine::OnnxEngine& engine, const std::vector<const Page*>& batch, std::size_t threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> read{0};
  const double start = wall_seconds();
  const double cpu_start = cpu_seconds();
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < batch.size(); i = next++) read += engine::run_model(engine, batch[i]->bytes, false).has_value();
    });
  }
  for (std::thread& w : workers) w.join();
  return {wall_seconds() - start, cpu_seconds() - cpu_start, read.load()};
}

// RapidOCR: one process per core, pinned to it, the pages dealt out in turn.
BatchRun rapidocr_batch(const std::vector<const Page*>& batch, const std::vector<int>& cores) {
  std::vector<std::optional<std::string>> outputs(cores.size());
  std::vector<std::thread> runs;
  for (std::size_t k = 0; k < cores.size(); ++k) {
    std::vector<std::string> args{"taskset", "-c", std::to_string(cores[k]), bench::anchor_python().string(),
                                  bench::anchor_script("rapidocr_batch.py").string()};
    for (std::string& m : model_args()) args.push_back(std::move(m));
    for (std::size_t i = k; i < batch.size(); i += cores.size()) args.push_back(batch[i]->truth.path.string());
    runs.emplace_back([&outputs, k, args = std::move(args)]() mutable { outputs[k] = bench::run_capture(std::move(args)); });
  }
  for (std::thread& r : runs) r.join();
  BatchRun run;
  double first = 0.0;
  double last = 0.0;
  for (const auto& out : outputs) {
    const auto j = out ? nlohmann::json::parse(*out, nullptr, false) : nlohmann::json();
    if (!out || j.is_discarded() || !j.is_object()) {
      std::printf("  rapidocr_batch.py did not run (run bench/anchors/setup once)\n");
      return {};
    }
    const double start = j.at("start").get<double>();
    const double end = j.at("end").get<double>();
    first = run.pages == 0 ? start : std::min(first, start);
    last = std::max(last, end);
    run.cpu += j.at("cpu_seconds").get<double>();
    run.pages += j.at("pages").get<std::size_t>();
  }
  run.seconds = last - first;
  return run;
}

void batch(const engine::OnnxEngine& engine, const std::vector<Page>& pages) {
  std::vector<const Page*> list;
  for (std::size_t i = 0; i < kBatchPages; ++i) list.push_back(&pages[i % pages.size()]);
  const std::vector<int> cores = testing::allowed_cpus();
  std::printf("\nA batch of %zu pages on all %zu cores (pages per second; CPU-ms per page)\n", list.size(),
              cores.size());
  const BatchRun ours = ours_batch(engine, list, cores.size());
  std::printf("  ours, %zu threads in one process: %zu pages in %.1f s, %.2f pages/s, %.1f CPU-ms per page\n",
              cores.size(), ours.pages, ours.seconds, static_cast<double>(ours.pages) / ours.seconds,
              ours.cpu / static_cast<double>(ours.pages) * 1e3);
  const BatchRun peer = rapidocr_batch(list, cores);
  if (peer.pages == 0) return;
  std::printf("  RapidOCR, one process per core: %zu pages in %.1f s, %.2f pages/s, %.1f CPU-ms per page\n",
              peer.pages, peer.seconds, static_cast<double>(peer.pages) / peer.seconds,
              peer.cpu / static_cast<double>(peer.pages) * 1e3);
  std::printf("  ours / RapidOCR: pages per second %.2f (target: at least 1.5), CPU time per page %.3f\n",
              (static_cast<double>(ours.pages) / ours.seconds) / (static_cast<double>(peer.pages) / peer.seconds),
              (ours.cpu / static_cast<double>(ours.pages)) / (peer.cpu / static_cast<double>(peer.pages)));
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BenchArgs args = bench::parse_args(argc, argv, kDefaultRounds);
  if (!bench::start_run(args)) return 1;
  const std::vector<Page> pages = load_pages();
  auto engine = bench::ocr_engine(args.core);
  if (!engine) return 1;
  std::printf("engine: %zu recognition sessions\n", 1 + engine->rec_pool.size());
  if (args.core >= 0) {
    reading(*engine, pages, args.rounds, ("both pinned to core " + std::to_string(args.core)).c_str());
    return 0;
  }
  reading(*engine, pages, args.rounds, "all cores");
  bench::print_pinned_run(argv[0], args.rounds, kDefaultCore);
  batch(*engine, pages);
  std::printf("\nload average at the end: %s\n", bench::load_average().c_str());
  return 0;
}
