// The orientation search of one page (ocr_upright) on the tests' text pages, each read as it is and
// turned upside down: CPU time per page, the readings it took and the turn it kept. The line-
// orientation look after detection sends an upside-down page straight to its half turn: one
// reading, within 1.5x an upright page's CPU time (without the look it took two readings and
// about 2.3x).
//
// Prints figures; asserts nothing. Needs the installed models (scripts/download_models.sh).
// Usage: orientation_bench [--rounds N] [--core N] (pinned to core N only when given; a fixed core
// may be one another program keeps busy)
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_ocr.hpp"
#include "engine/model_runner.hpp"
#include "engine/page_ocr.hpp"
#include "image/image.hpp"

namespace velmora {
namespace {

constexpr int kDefaultRounds = 1;

// Counts the model's runs: one per reading of the page.
class CountingRunner final : public engine::ModelRunner {
 public:
  explicit CountingRunner(const engine::ModelRunner& inner) : inner_(inner) {}
  const engine::ModelMetadata& card() const override { return inner_.card(); }
  using ModelRunner::run;
  engine::EngineResult<engine::ModelOutput> run(const image::ImageView& picture) const override {
    runs_.fetch_add(1);
    return inner_.run(picture);
  }
  // A run stopped before reading (the lines stood upside down) reads nothing, and is not counted.
  engine::EngineResult<std::optional<engine::ModelOutput>> run_unless_upside_down(
      const image::ImageView& picture) const override {
    auto output = inner_.run_unless_upside_down(picture);
    if (output && *output) runs_.fetch_add(1);
    return output;
  }
  std::size_t take() const { return runs_.exchange(0); }

 private:
  const engine::ModelRunner& inner_;
  mutable std::atomic<std::size_t> runs_{0};
};

struct Figures {
  double cpu = 0.0;
  std::size_t readings = 0;
  std::size_t pages = 0;
  std::size_t upright = 0;  // readings kept at the turn that stands the page upright
};

void report(const char* label, const Figures& f) {
  std::printf("  %-12s %6.3f CPU s per page, %.2f readings per page, upright kept on %zu of %zu\n", label,
              f.cpu / static_cast<double>(f.pages), static_cast<double>(f.readings) / static_cast<double>(f.pages),
              f.upright, f.pages);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  using namespace velmora;
  bench::BenchArgs args = bench::parse_args(argc, argv, kDefaultRounds);
  if (!bench::start_run(args)) return 1;
  auto loaded = bench::ocr_engine(args.core);
  if (!loaded) return 1;
  const std::atomic<bool> fine{false};
  const engine::EngineModelRunner real(std::make_shared<const engine::OnnxEngine>(std::move(*loaded)), fine);
  const CountingRunner runner(real);

  Figures upright;
  Figures upside_down;
  for (const testing::TextPage& page : testing::text_pages()) {
    auto opened = image::open_image(page.path);
    if (!opened) {
      std::fprintf(stderr, "%s: %s\n", page.path.c_str(), opened.error().c_str());
      return 1;
    }
    const image::Image turned = image::rotate_image(opened->image.view(), 180);
    for (int round = 0; round < args.rounds; ++round) {
      for (auto [picture, figures, wanted] : {std::tuple{opened->image.view(), &upright, 0},
                                              std::tuple{turned.view(), &upside_down, 180}}) {
        const double start = bench::cpu_seconds();
        auto reading = engine::ocr_upright(runner, picture, false);
        figures->cpu += bench::cpu_seconds() - start;
        if (!reading) {
          std::fprintf(stderr, "%s: %s\n", page.path.c_str(), reading.error().c_str());
          return 1;
        }
        figures->readings += runner.take();
        figures->pages += 1;
        if (reading->angle == wanted) figures->upright += 1;
      }
    }
  }
  if (args.core >= 0) std::printf("pinned to core %d\n", args.core);
  std::printf("orientation search, %zu pages x %d rounds\n", upright.pages / static_cast<std::size_t>(args.rounds),
              args.rounds);
  report("upright", upright);
  report("upside down", upside_down);
  std::printf("  upside down / upright CPU: %.2f (target: at most 1.5)\n",
              (upside_down.cpu / static_cast<double>(upside_down.pages)) /
                  (upright.cpu / static_cast<double>(upright.pages)));
  return 0;
}
