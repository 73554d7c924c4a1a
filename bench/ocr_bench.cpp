// OCR of the committed text pages through run_model against RapidOCR, in the same run.
//
// Ours: run_model on a warm OCR engine with the page's encoded bytes in. The peer:
// bench/anchors/rapidocr_read.py (rapidocr-onnxruntime 1.4.4 on the Python ONNX Runtime of our
// version) pointed at the same detector, recogniser and dictionary files, its line-orientation
// classifier off. Both are timed per page (one warm-up call, then the rounds), first on all cores,
// then both pinned to one core (this program starts itself again with --core; the anchor inherits
// the pinning). Accuracy ignores white space: 1 - edit distance / true length, scored the same way
// for both; "clean" pages are those not saved as coarse JPEG.
//
// Prints figures; asserts nothing. Needs the installed models (scripts/download_models.sh) and the
// anchors' environment (bench/anchors/setup).
// Usage: ocr_bench [--rounds N] [--core N] (with --core: the pinned part only)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ocr.hpp"
#include "engine/engine.hpp"

namespace {

using namespace velmora;
using bench::wall_seconds;

constexpr int kDefaultRounds = 3;
constexpr int kDefaultCore = 2;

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

struct Reading {
  double seconds = 0.0;
  std::string text;
};

std::map<std::string, Reading> rapidocr_read(const std::vector<Page>& pages, int rounds) {
  const auto models = bench::repo_models();
  std::vector<std::filesystem::path> paths;
  for (const Page& p : pages) paths.push_back(p.truth.path);
  std::map<std::string, Reading> rows;
  const auto out = bench::run_anchor("rapidocr_read.py",
                                     {(models / "ch_PP-OCRv4_det_infer.onnx").string(),
                                      (models / "ch_PP-OCRv4_rec_infer.onnx").string(),
                                      (models / "ppocr_keys_v1.txt").string(), std::to_string(rounds)},
                                     paths);
  if (!out) return rows;
  std::istringstream in(*out);
  std::string line;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    rows[j.at("file").get<std::string>()] = {j.at("seconds").get<double>(), j.at("text").get<std::string>()};
  }
  return rows;
}

struct Totals {
  double seconds = 0.0;
  double accuracy = 0.0;
  double clean_accuracy = 0.0;
  int pages = 0;
  int clean = 0;

  void add(double s, double a, bool is_clean) {
    seconds += s;
    accuracy += a;
    ++pages;
    if (is_clean) {
      clean_accuracy += a;
      ++clean;
    }
  }
};

void reading(const engine::OnnxEngine& engine, const std::vector<Page>& pages, int rounds, const char* label) {
  std::printf("\nOCR through run_model, %s (%d rounds per page; ms per page, accuracy %%)\n", label, rounds);
  std::printf("  %-12s %9s %8s %10s %8s %7s\n", "page", "ours", "acc", "RapidOCR", "acc", "ratio");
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
    for (int r = 0; r < rounds; ++r) (void)engine::run_model(engine, p.bytes, false);
    const double ours = (wall_seconds() - start) / rounds;
    const std::string truth = testing::page_text(p.truth);
    const double ours_acc = testing::char_accuracy(truth, out->text);
    const bool clean = !p.truth.degraded;
    ours_total.add(ours, ours_acc, clean);
    const std::string name = p.truth.path.filename().string();
    const auto a = anchor.find(name);
    if (a == anchor.end()) {
      std::printf("  %-12s %9.1f %8.2f\n", name.c_str(), ours * 1e3, ours_acc * 100);
      continue;
    }
    const double anchor_acc = testing::char_accuracy(truth, a->second.text);
    anchor_total.add(a->second.seconds, anchor_acc, clean);
    std::printf("  %-12s %9.1f %8.2f %10.1f %8.2f %7.2f\n", name.c_str(), ours * 1e3, ours_acc * 100,
                a->second.seconds * 1e3, anchor_acc * 100, ours / a->second.seconds);
  }
  std::printf("  ours: %.1f ms per page, accuracy %.2f %% over all pages, %.2f %% over the %d clean ones\n",
              ours_total.seconds / ours_total.pages * 1e3, ours_total.accuracy / ours_total.pages * 100,
              ours_total.clean_accuracy / ours_total.clean * 100, ours_total.clean);
  if (anchor_total.pages == ours_total.pages) {
    std::printf("  RapidOCR: %.1f ms per page, accuracy %.2f %% over all pages, %.2f %% over the clean ones\n",
                anchor_total.seconds / anchor_total.pages * 1e3, anchor_total.accuracy / anchor_total.pages * 100,
                anchor_total.clean_accuracy / anchor_total.clean * 100);
    std::printf("  time ratio ours / RapidOCR %.3f\n", ours_total.seconds / anchor_total.seconds);
  }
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
  return 0;
}
