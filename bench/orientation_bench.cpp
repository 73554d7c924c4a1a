// One page read upright and upside down by every reader of a picture that makes the upside-down
// decision: the orientation search (ocr_upright), process_document (process_file_timed) and the
// folder scan's picture reader (ocr_picture_rows), on the tests' text pages, interleaved page by
// page: CPU time per page, the readings it took, and whether the page was read upright. The line-
// orientation look after detection finds an upside-down page and the engine reads it turned from
// the same detection: within 1.3x an upright page's CPU time. Beside it, the same upside-down page
// with the turn left to the reader (a runner that cannot read the turn from its look): the page
// detected again turned.
//
// Prints figures; asserts nothing. Needs the installed models (scripts/download_models.sh).
// Usage: orientation_bench [--rounds N] [--core N] (pinned to core N only when given; a fixed core
// may be one another program keeps busy). Four cores: taskset -c 0-3 orientation_bench.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bench_ocr.hpp"
#include "engine/model_runner.hpp"
#include "engine/page_ocr.hpp"
#include "image/image.hpp"
#include "read/read.hpp"
#include "recognize/recognize.hpp"
#include "util/time.hpp"

namespace velmora {
namespace {

constexpr int kDefaultRounds = 1;

// Counts the model's runs: one per reading of the page.
class CountingRunner final : public engine::ModelRunner {
 public:
  // `reads_turn` false leaves the half turn to the reader, as a runner that cannot read it from its
  // look does: the page is read again turned.
  CountingRunner(const engine::ModelRunner& inner, bool reads_turn) : inner_(inner), reads_turn_(reads_turn) {}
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
  // A look that read the half turn at once counts as the one reading it took.
  engine::EngineResult<std::optional<UprightOutput>> run_upright(const image::ImageView& picture) const override {
    if (!reads_turn_) return ModelRunner::run_upright(picture);
    auto output = inner_.run_upright(picture);
    if (output && *output) runs_.fetch_add(1);
    return output;
  }
  std::size_t take() const { return runs_.exchange(0); }

 private:
  const engine::ModelRunner& inner_;
  bool reads_turn_ = true;
  mutable std::atomic<std::size_t> runs_{0};
};

struct Figures {
  double cpu = 0.0;
  std::size_t readings = 0;
  std::size_t pages = 0;
  std::size_t upright = 0;  // pages read at the turn that stands them upright (the search), or read at all
};

void report(const char* label, const Figures& f) {
  std::printf("    %-26s %6.3f CPU s per page, %.2f readings per page, upright kept on %zu of %zu\n", label,
              f.cpu / static_cast<double>(f.pages), static_cast<double>(f.readings) / static_cast<double>(f.pages),
              f.upright, f.pages);
}

double per_page(const Figures& f) { return f.cpu / static_cast<double>(std::max<std::size_t>(f.pages, 1)); }

// The readers of a picture that make the upside-down decision.
enum class Reader { Search, Document, FolderScan };
constexpr std::array<Reader, 3> kReaders{Reader::Search, Reader::Document, Reader::FolderScan};
const char* reader_name(Reader r) {
  switch (r) {
    case Reader::Search: return "orientation search (ocr_upright)";
    case Reader::Document: return "process_document";
    case Reader::FolderScan: return "folder scan (ocr_picture_rows)";
  }
  return "";
}

// One page through one reader: whether it was read upright (the search: kept at `wanted`).
bool read_page(Reader reader, const engine::ModelRunner& runner, const image::ImageView& picture,
               const std::filesystem::path& file, std::uint16_t wanted) {
  switch (reader) {
    case Reader::Search: {
      auto reading = engine::ocr_upright(runner, picture, false);
      if (!reading) std::fprintf(stderr, "%s: %s\n", file.c_str(), reading.error().c_str());
      return reading && reading->angle == wanted;
    }
    case Reader::Document: {
      const timeutil::SystemClock clock;
      const records::ProcessResult result = recognize::process_file_timed(runner, file.string(), clock);
      if (result.error) std::fprintf(stderr, "%s: %s\n", file.c_str(), result.error->c_str());
      return !result.error && result.extracted_text && !result.extracted_text->empty();
    }
    case Reader::FolderScan: {
      auto rows = read::ocr_picture_rows(runner, file);
      if (!rows) std::fprintf(stderr, "%s: %s\n", file.c_str(), rows.error().c_str());
      return rows && !rows->empty();
    }
  }
  return false;
}

// Upright, upside down read at once from the look, upside down with the turn left to the caller.
struct ReaderFigures {
  Figures upright;
  Figures upside_down;
  Figures caller_turns;
};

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
  const CountingRunner runner(real, true);
  const CountingRunner caller_turns(real, false);

  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("orientation_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  std::array<ReaderFigures, kReaders.size()> figures{};
  std::size_t index = 0;
  for (const testing::TextPage& page : testing::text_pages()) {
    auto opened = image::open_image(page.path);
    if (!opened) {
      std::fprintf(stderr, "%s: %s\n", page.path.c_str(), opened.error().c_str());
      return 1;
    }
    const image::Image turned = image::rotate_image(opened->image.view(), 180);
    // Both as PNG files, so the file readers decode the same way.
    const std::filesystem::path upright_file = work / (std::to_string(index) + "-upright.png");
    const std::filesystem::path turned_file = work / (std::to_string(index) + "-turned.png");
    ++index;
    if (!image::save_image(opened->image.view(), upright_file) || !image::save_image(turned.view(), turned_file)) {
      std::fprintf(stderr, "%s: could not write the page's PNGs in %s\n", page.path.c_str(), work.c_str());
      return 1;
    }
    for (int round = 0; round < args.rounds; ++round) {
      for (std::size_t r = 0; r < kReaders.size(); ++r) {
        ReaderFigures& f = figures[r];
        for (auto [picture, file, who, into, wanted] :
             {std::tuple{opened->image.view(), upright_file, &runner, &f.upright, 0},
              std::tuple{turned.view(), turned_file, &runner, &f.upside_down, 180},
              std::tuple{turned.view(), turned_file, &caller_turns, &f.caller_turns, 180}}) {
          const double start = bench::cpu_seconds();
          const bool read = read_page(kReaders[r], *who, picture, file, static_cast<std::uint16_t>(wanted));
          into->cpu += bench::cpu_seconds() - start;
          into->readings += who->take();
          into->pages += 1;
          into->upright += read ? 1 : 0;
        }
      }
    }
  }
  std::filesystem::remove_all(work);
  if (args.core >= 0) std::printf("pinned to core %d\n", args.core);
  std::printf("%zu pages x %d rounds, interleaved\n", figures[0].upright.pages / static_cast<std::size_t>(args.rounds),
              args.rounds);
  for (std::size_t r = 0; r < kReaders.size(); ++r) {
    const ReaderFigures& f = figures[r];
    std::printf("  %s\n", reader_name(kReaders[r]));
    report("upright", f.upright);
    report("upside down", f.upside_down);
    report("upside down, caller turns", f.caller_turns);
    std::printf("    upside down / upright CPU: %.2f (target: at most 1.3); caller turning: %.2f\n",
                per_page(f.upside_down) / per_page(f.upright), per_page(f.caller_turns) / per_page(f.upright));
  }
  return 0;
}
