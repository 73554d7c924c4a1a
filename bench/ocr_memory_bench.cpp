// Whether the memory of a long OCR batch levels off: one process reading pages on one thread per
// usable core, sharing one engine (as ocr_bench's batch does), with its resident size after every
// page.
//
// The pages: the committed text pages and the field page, each page of the batch one of them scaled
// by its own factor between 0.6 and 1.4 (so no two pages of the batch are alike: lines, crops and
// picture sizes all vary, as in a user's folder), written once as PNG files into a work folder
// beside the benchmark and read from there page by page through run_model. Model loading and one
// warm-up page are left out of the CPU time.
//
// Prints, at 10, 50, 100, 200, 300… pages (and at the end): the peak resident size so far (VmHWM),
// the resident size then (VmRSS), the CPU seconds so far, and what glibc's heaps hold in use and
// free (free memory kept in the per-thread heaps is resident too). --passes N reads the batch N
// times over: memory that still grows on a pass over pages already seen is not the pages' own.
// With --out FILE it also writes every page's reading (confidence, text, then each line's box,
// confidence and text, exactly) in page order, to compare two builds byte for byte. Run it pinned
// (`taskset -c 0-3`) to fix the number of cores.
//
// Prints figures; asserts nothing. Needs the installed models (scripts/download_models.sh).
// Usage: ocr_memory_bench [--pages N] [--passes N] [--out FILE]
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bench_ocr.hpp"
#include "engine/model_output.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "image/image.hpp"
#include "support/cpu_mask.hpp"
#include "support/peak_memory.hpp"

namespace {

using namespace velmora;

constexpr std::size_t kDefaultPages = 300;
constexpr double kLeastScale = 0.6;
constexpr double kScaleSpan = 0.8;
// The fractional part of i × this walks evenly over [0, 1) without repeating.
constexpr double kGolden = 0.6180339887498949;
constexpr std::size_t kMarks[] = {10, 50, 100, 200, 300, 400, 500, 600, 900};

double mib(std::size_t kib) { return static_cast<double>(kib) / 1024.0; }

struct Args {
  std::size_t pages = kDefaultPages;
  std::size_t passes = 1;
  std::string out;
};

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--pages") a.pages = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--passes") a.passes = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--out") a.out = argv[i + 1];
  }
  return a;
}

std::vector<std::filesystem::path> source_pages() {
  std::vector<std::filesystem::path> all;
  for (const testing::TextPage& page : testing::text_pages()) all.push_back(page.path);
  all.push_back(std::filesystem::path(VELMORA_FIXTURES_DIR) / "text_pages" / "fields01.png");
  return all;
}

// Page i of the batch as a PNG file in `dir` (written when missing): source i mod n scaled by its
// factor.
std::vector<std::filesystem::path> make_pages(std::size_t count, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::vector<std::filesystem::path> sources = source_pages();
  std::vector<image::Image> decoded;
  std::vector<std::filesystem::path> out;
  for (std::size_t i = 0; i < count; ++i) {
    const double frac = std::fmod(static_cast<double>(i) * kGolden, 1.0);
    const double scale = kLeastScale + kScaleSpan * frac;
    const std::filesystem::path path = dir / fmt::format("page{:03}_{:.3f}.png", i, scale);
    out.push_back(path);
    if (std::filesystem::exists(path)) continue;
    if (decoded.empty()) {
      for (const auto& s : sources) decoded.push_back(*image::open_image_file(s));
    }
    const image::Image& src = decoded[i % decoded.size()];
    const auto w = static_cast<std::uint32_t>(std::lround(src.width() * scale));
    const auto h = static_cast<std::uint32_t>(std::lround(src.height() * scale));
    const auto resized = image::resize_image(src.view(), w, h, image::Filter::Triangle);
    if (!resized || !image::save_image(resized->view(), path)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
  }
  return out;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string describe(const engine::EngineResult<engine::ModelOutput>& result) {
  if (!result) return "error: " + result.error().display() + "\n";
  const auto* ocr = std::get_if<engine::OcrOutput>(&*result);
  if (ocr == nullptr) return "not an OCR output\n";
  std::string s = fmt::format("{}\n{}\n", ocr->confidence, ocr->text);
  for (const auto* lines : {&ocr->lines, &ocr->level_lines}) {
    s += "lines\n";
    for (const auto& l : *lines) s += fmt::format("{} {} {} {} {} {}\n", l.x1, l.y1, l.x2, l.y2, l.confidence, l.text);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse(argc, argv);
  std::printf("machine: load average %s\n", bench::load_average().c_str());
  const std::vector<std::filesystem::path> distinct =
      make_pages(args.pages, std::filesystem::path(VELMORA_BENCH_WORK) / "ocr_memory_pages");
  std::vector<std::filesystem::path> pages;
  for (std::size_t p = 0; p < args.passes; ++p) pages.insert(pages.end(), distinct.begin(), distinct.end());
  auto engine = bench::ocr_engine(-1);
  if (!engine) return 1;
  const std::size_t threads = testing::allowed_cpus().size();
  std::printf("engine: %zu recognition sessions; %zu reading threads\n", 1 + engine->rec_pool.size(), threads);
  (void)engine::run_model(*engine, read_bytes(pages.front()), false);
  std::printf("after loading and one page: resident %.0f MiB, peak %.0f MiB\n", mib(testing::status_kib("VmRSS")),
              mib(testing::status_kib("VmHWM")));

  std::vector<std::string> readings(pages.size());
  std::atomic<std::size_t> next{0};
  std::mutex done_mutex;
  std::size_t done = 0;
  const double start = bench::wall_seconds();
  const double cpu_start = bench::cpu_seconds();
  const auto mark = [&](std::size_t n) {
    std::printf("  %4zu pages: peak %6.1f MiB, resident %6.1f MiB, %7.1f CPU s, %6.1f s\n", n,
                mib(testing::status_kib("VmHWM")), mib(testing::status_kib("VmRSS")),
                bench::cpu_seconds() - cpu_start, bench::wall_seconds() - start);
    const struct mallinfo2 heap = mallinfo2();
    std::printf("         malloc heaps %6.1f MiB: %6.1f in use, %6.1f free; %6.1f MiB mapped apart\n", mib(heap.arena / 1024),
                mib(heap.uordblks / 1024), mib(heap.fordblks / 1024), mib(heap.hblkhd / 1024));
    std::fflush(stdout);
  };
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < pages.size(); i = next++) {
        readings[i] = describe(engine::run_model(*engine, read_bytes(pages[i]), false));
        const std::lock_guard lock(done_mutex);
        ++done;
        if (std::find(std::begin(kMarks), std::end(kMarks), done) != std::end(kMarks) || done == pages.size()) {
          mark(done);
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  std::printf("load average at the end: %s\n", bench::load_average().c_str());
  if (!args.out.empty()) {
    std::ofstream out(args.out, std::ios::binary);
    for (std::size_t i = 0; i < readings.size(); ++i) out << "# page " << i % args.pages << "\n" << readings[i];
  }
  return 0;
}
