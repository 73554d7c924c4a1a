// The benchmark command's classifier time against the same work in Python (bench/anchors/
// classify_anchor.py: onnxruntime of the same version and Pillow), in the same run, on the same
// picture, both on a runtime pool as large as the cores the bench is given (run it under `taskset -c
// …` to give it fewer). Each side prints the class it picked and its peak resident memory beside its
// time. Prints figures; asserts nothing.
//
//   model_bench [models-folder] [rounds]
//
// The folder (default: the project's models/) needs the downloaded classifier "ocr_cls" as its only
// ready classifier, no ready detector, and test_image.jpg: then run_benchmark's a_ms is ocr_cls's
// time. The anchor needs bench/anchors/setup to have been run once.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "bench_common.hpp"
#include "engine/benchmark.hpp"
#include "engine/model_card.hpp"
#include "engine/model_category.hpp"
#include "engine/model_output.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora::engine;

// The class our classifier picks for the picture, or -1.
long our_top_class(const ModelMetadata& card, const ModelsDir& dir, const fs::path& picture) {
  std::ifstream in(picture, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto engine = load_engine(card, true, dir);
  if (!engine) return -1;
  const auto out = run_model(*engine, bytes, false);
  const auto* classes = out ? std::get_if<ClassificationOutput>(&*out) : nullptr;
  return classes == nullptr || classes->predictions.empty() ? -1 : static_cast<long>(classes->predictions[0].class_id);
}

// The anchor's "top N" line; -1 when absent.
long peer_top_class(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("top ")) return std::atol(line.c_str() + 4);
  }
  return -1;
}

constexpr std::uint64_t kRuns = 20;

}  // namespace

int main(int argc, char** argv) {
  const fs::path models = argc > 1 && argv[1][0] != '\0' ? fs::path(argv[1]) : fs::path(VELMORA_REPO_MODELS_DIR);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path python = fs::path(VELMORA_BENCH_DIR) / "anchors" / ".venv" / "bin" / "python";
  const fs::path anchor = fs::path(VELMORA_BENCH_DIR) / "anchors" / "classify_anchor.py";

  const ModelsDir dir = ModelsDir::fixed(models);
  const ModelRegistry registry = scan_model_registry(dir);
  const auto classifier = pick_model_for_category(dir, registry, ModelCategory::Classification);
  if (!classifier || classifier->model_id != "ocr_cls" ||
      pick_model_for_category(dir, registry, ModelCategory::ObjectDetection)) {
    std::fprintf(stderr, "%s must hold ocr_cls as its only ready classifier and no ready detector "
                 "(bash scripts/download_models.sh)\n", models.c_str());
    return 1;
  }
  if (!fs::exists(python)) {
    std::fprintf(stderr, "the Python anchor is not set up: run bench/anchors/setup\n");
    return 1;
  }
  std::printf("model: %s (%ux%u), picture: %s\n", classifier->file.c_str(), classifier->input.width,
              classifier->input.height, (models / "test_image.jpg").c_str());

  const std::atomic<bool> fine{false};
  const BenchContext context{dir, fine};
  std::vector<double> ours_ms, anchor_ms;
  double anchor_peak = 0;
  long anchor_top = -1;
  for (int r = 0; r < rounds; ++r) {
    const auto report = run_benchmark(kRuns, context);
    if (!report || report->rows[0].error) {
      std::fprintf(stderr, "run_benchmark failed: %s\n",
                   report ? report->rows[0].error->c_str() : report.error().c_str());
      return 1;
    }
    ours_ms.push_back(report->rows[0].a_ms);
    const auto run = velmora::bench::run_child({python.string(), anchor.string(), models / classifier->file,
                                                models / "test_image.jpg", std::to_string(classifier->input.width),
                                                std::to_string(classifier->input.height), std::to_string(kRuns), "1"});
    if (!run.ok) {
      std::fprintf(stderr, "the Python anchor did not run\n");
      return 1;
    }
    anchor_ms.push_back(std::atof(run.out.c_str()));
    anchor_peak = std::max(anchor_peak, run.peak_mib);
    anchor_top = peer_top_class(run.out);
    std::printf("round %d: run_benchmark a_ms %.3f ms, python %.3f ms (%llu runs each)\n", r + 1, ours_ms.back(),
                anchor_ms.back(), static_cast<unsigned long long>(kRuns));
  }
  const double ours = median(ours_ms), peer = median(anchor_ms);
  std::printf("median: ours %.3f ms, python %.3f ms, ratio ours/python %.2f (target <= 1.0), %u cores\n", ours, peer,
              ours / peer, velmora::bench::affinity_cores());
  std::printf("ours:   class %ld, peak %.0f MiB\n", our_top_class(*classifier, dir, models / "test_image.jpg"),
              peak_mib_of(RUSAGE_SELF));
  std::printf("python: class %ld, peak %.0f MiB\n", anchor_top, anchor_peak);
  return 0;
}
