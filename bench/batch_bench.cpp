// The batch runner's own costs and its planning, in one run:
//  1. a job over 200 pictures with the synthetic classifier (tests/fixtures/models/
//     classifier_probs.onnx) against process_batch's body called on the same pictures eight at a
//     time; throughput ratio ours/peer (target >= 0.9);
//  2. write_job_file of a 10,000-item job with its flush (target < 20 ms);
//  3. batch_plan of a 1,200-page PDF against Debian's `pdfinfo` on the same file (target <= 2x).
// Prints figures; asserts nothing. Needs models/libpdfium.so (scripts/download_models.sh) and
// poppler-utils.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "batch/batch.hpp"
#include "bench_child.hpp"
#include "bench_common.hpp"
#include "recognize/recognize.hpp"
#include "engine/benchmark.hpp"
#include "engine/model_category.hpp"
#include "engine/model_registry.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "image/image.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr std::size_t kPictures = 200;
// 200 pictures make 25 calls of eight for the peer.
constexpr std::size_t kPeerChunk = 8;
// The PDF part makes one pass more than this, because its first is reported apart.
constexpr int kRounds = 5;
constexpr std::size_t kJobItems = 10000;
constexpr int kWrites = 20;
constexpr int kPdfPages = 1200;

// The monotonic clock is not moved when the system time is set. Its zero point is arbitrary, so
// only differences between two readings mean anything.
double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Drops the payload and counts, which keeps the sink's share of the runner's time small; the
// counter is atomic so emits from several threads add up correctly.
class CountingSink final : public events::EventSink {
 public:
  void emit(std::string_view, json::Json) override { ++count; }
  std::atomic<std::size_t> count{0};
};

// A 640x480 picture with a gradient of its own per index.
std::string write_picture(const fs::path& path, std::size_t i) {
  auto img = image::Image::filled(640, 480, image::PixelFormat::Rgb8, {0, 0, 0, 0});
  for (std::uint32_t y = 0; y < 480; ++y) {
    std::uint8_t* row = img->row(y);
    for (std::uint32_t x = 0; x < 640; ++x) {
      // The casts wrap at 256: with x = 250 and i = 10 red is 260, stored as 4. Blue steps by 7,
      // which shares no factor with 256, so it differs for each of the 200 indices and no two
      // pictures are equal.
      row[x * 3] = static_cast<std::uint8_t>(x + i);
      row[x * 3 + 1] = static_cast<std::uint8_t>(y);
      row[x * 3 + 2] = static_cast<std::uint8_t>(i * 7);
    }
  }
  const auto png = image::encode_png(img->view());
  // The temporary stream closes at the end of the statement, so the file is complete before its
  // path is handed back.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return path.string();
}

// A PDF of `pages` empty A4 pages, with its cross-reference table.
void write_many_page_pdf(const fs::path& path, int pages) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    // The offset is taken before the text is appended, and the grown list's size then serves as
    // the object number, so numbering starts at 1.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  // The catalog refers to object 2 before it exists, so the order of these calls is fixed:
  // catalog, page tree, then the pages from 3 on.
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // For 1,200 pages the references run from 3 to 1202, matching the numbers the page loop below
  // produces.
  for (int p = 0; p < pages; ++p) kids += fmt::format("{} 0 R ", 3 + p);
  object(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  for (int p = 0; p < pages; ++p) object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  const std::size_t xref = out.size();
  // The count includes the free entry 0, so 1,202 objects give 1203. Each entry has to be exactly
  // 20 bytes, which is why the offset is padded to ten digits and a space stands before the
  // newline.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  for (const std::size_t o : offsets) out += fmt::format("{:010} 00000 n \n", o);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  std::ofstream(path, std::ios::binary) << out;
}

}  // namespace

int main() {
  // The process id keeps two benches running at once out of each other's files.
  const fs::path work = fs::temp_directory_path() / fmt::format("velmora-batch-bench-{}", ::getpid());
  const fs::path models = work / "models";
  fs::create_directories(models);
  // The card is written and closed before the registry is scanned below, and it names the model
  // file copied in beside it.
  std::ofstream(models / "bench_cls.yaml")
      << "model_id: bench_cls\ncategory: classification\nfile: classifier_probs.onnx\ninput:\n  width: 320\n"
         "  height: 240\n  channels: 3\noutput:\n  type: classification\npostprocess:\n  type: softmax_topk\n";
  fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "classifier_probs.onnx", models / "classifier_probs.onnx");
  const engine::ModelsDir dir = engine::ModelsDir::fixed(models);
  const auto card = engine::pick_model_for_category(dir, engine::scan_model_registry(dir), engine::ModelCategory::Classification);
  if (!card) {
    std::fprintf(stderr, "batch_bench: the synthetic classifier's card did not read\n");
    return 1;
  }
  auto loaded = engine::load_engine(*card, true, dir);
  if (!loaded) {
    std::fprintf(stderr, "batch_bench: %s\n", loaded.error().display().c_str());
    return 1;
  }
  const std::atomic<bool> fine{false};
  // Both sides use this one loaded model, so loading it counts in neither figure.
  const auto model = std::make_shared<engine::EngineModelRunner>(
      std::make_shared<const engine::OnnxEngine>(std::move(*loaded)), fine);
  const timeutil::SystemClock clock;

  std::vector<std::string> paths;
  std::vector<batch::BatchItem> items;
  fs::create_directories(work / "pictures");
  // Paths and items are filled in the same order, so the peer and the runner work through
  // identical pictures.
  for (std::size_t i = 0; i < kPictures; ++i) {
    paths.push_back(write_picture(work / "pictures" / fmt::format("p{}.png", i), i));
    items.push_back({paths.back(), std::nullopt, fmt::format("p{}.png", i)});
  }

  // 1. Runner against the recognition batch eight at a time.
  pdf::PdfEngineSlot slot;
  pdf::PdfPasswords passwords;
  const pdf::PdfEnv env{slot, passwords, VELMORA_REPO_MODELS_DIR};
  std::vector<double> ours_s, peer_s;
  // Each call gets a view into paths, not a copy. The min shortens the last chunk when the count
  // is no multiple of eight; with 200 all 25 are full.
  auto run_peer = [&] {
    const double start = wall_seconds();
    for (std::size_t k = 0; k < paths.size(); k += kPeerChunk) {
      const std::span<const std::string> chunk(paths.data() + k, std::min(kPeerChunk, paths.size() - k));
      (void)recognize::process_batch_task(*model, chunk, clock);
    }
    peer_s.push_back(wall_seconds() - start);
  };
  for (int r = 0; r < kRounds; ++r) {
    // Alternate which goes first, so neither always runs on a warmer machine.
    if (r % 2 == 0) run_peer();
    CountingSink sink;
    // Each round has its own id and its own copy of the items, made before the clock starts.
    batch::JobFile job{fmt::format("bench-{}", r), "bench_cls", "2026-12-16 10:00", false, items, {}, 0};
    // One flag per item, all unset, so no picture counts as already done.
    job.done.assign(items.size(), false);
    const double start = wall_seconds();
    // The last argument accepts each result without storing it, so the cost of saving records is
    // not part of the figure.
    batch::run_batch_job(batch::RunnerInputs{std::move(job), work / "batch", model,
                                             std::make_shared<std::atomic<bool>>(false), sink, env, clock,
                                             [](const records::ProcessResult&, std::string_view, std::string_view) -> Result<void> { return ok(); }});
    ours_s.push_back(wall_seconds() - start);
    if (r % 2 == 1) run_peer();
    // Either order has pushed one time to both lists by now, so the two back() values belong to
    // this round.
    std::printf("round %d: runner %.3f s (%zu events), process_batch by 8 %.3f s\n", r + 1, ours_s.back(),
                sink.count.load(), peer_s.back());
  }
  // The runner's one file cost per chunk: rewriting this job's file.
  std::vector<double> small_ms;
  {
    batch::JobFile job{"bench-small", "bench_cls", "2026-12-16 10:00", false, items, {}, 0};
    job.done.assign(items.size(), false);
    for (int w = 0; w < kWrites; ++w) {
      const double start = wall_seconds();
      (void)batch::write_job_file(work / "batch", job);
      small_ms.push_back((wall_seconds() - start) * 1000.0);
    }
  }
  // Rounds up to whole chunks of eight: 200 items give 25 writes, 201 would give 26.
  std::printf("write_job_file of this job (%zu items): median %.2f ms, %zu times a run\n", items.size(), median(small_ms),
              (items.size() + 7) / 8);
  const double ours = median(ours_s), peer = median(peer_s);
  // Each round's pair ran back to back, so its ratio is the least disturbed by a busy machine.
  std::vector<double> ratios;
  // Dividing the peer's seconds by ours gives ours over peer in throughput: 2.0 s against 2.5 s is
  // 0.8, a slower runner.
  for (std::size_t r = 0; r < ours_s.size(); ++r) ratios.push_back(peer_s[r] / ours_s[r]);
  std::printf("job of %zu pictures: runner %.1f items/s, process_batch by 8 %.1f items/s, ratio of medians %.3f, "
              "median of round ratios %.3f (target >= 0.9)\n",
              kPictures, kPictures / ours, kPictures / peer, peer / ours, median(ratios));

  // 2. Rewriting a 10,000-item job file.
  batch::JobFile big{"bench-big", "bench_cls", "2026-12-16 10:00", false, {}, {}, 0};
  // Twenty items share each file name: item 45 becomes 보고서-2.pdf with page index 5, and its label
  // counts from one and says 6쪽.
  for (std::size_t i = 0; i < kJobItems; ++i) {
    big.items.push_back({fmt::format("/home/user/문서/스캔/보고서-{}.pdf", i / 20), i % 20,
                         fmt::format("보고서-{}.pdf · {}쪽", i / 20, i % 20 + 1)});
  }
  big.done.assign(kJobItems, false);
  std::vector<double> write_ms;
  for (int w = 0; w < kWrites; ++w) {
    // Sets one more flag before each write, 0, 8 and so on up to 152, so the content changes from
    // write to write as it would while a job advances.
    big.done[static_cast<std::size_t>(w) * 8] = true;
    const double start = wall_seconds();
    // A failed write would leave a meaningless time, so the bench stops instead of reporting it.
    if (!batch::write_job_file(work / "batch", big)) {
      std::fprintf(stderr, "batch_bench: write_job_file failed\n");
      return 1;
    }
    write_ms.push_back((wall_seconds() - start) * 1000.0);
  }
  std::vector<double> text_ms;
  std::size_t bytes = 0;
  for (int w = 0; w < kWrites; ++w) {
    const double start = wall_seconds();
    // Builds the same text without touching the disk, which shows how much of the write time is
    // formatting; the size is kept for the report.
    bytes = batch::job_file_text(big).size();
    text_ms.push_back((wall_seconds() - start) * 1000.0);
  }
  std::printf("write_job_file of %zu items (%zu bytes): median %.2f ms, worst %.2f ms (target < 20 ms); "
              "of which the text %.2f ms\n",
              kJobItems, bytes, median(write_ms), *std::max_element(write_ms.begin(), write_ms.end()), median(text_ms));

  // 3. Planning a 1,200-page PDF against pdfinfo.
  const fs::path many = work / "many.pdf";
  write_many_page_pdf(many, kPdfPages);
  std::vector<double> plan_s, pdfinfo_s;
  double cold = 0;
  // Runs six passes for five figures, since pass 0 only fills the cold time. The same env is used
  // throughout, so later passes find the engine already started.
  for (int r = 0; r <= kRounds; ++r) {
    double start = wall_seconds();
    auto planned = batch::batch_plan_task(env, {many.string()});
    const double took = wall_seconds() - start;
    // A plan holds one item per page, so any count but 1,200 means the generated file was misread
    // and its time is worthless.
    if (!planned || planned->size() != static_cast<std::size_t>(kPdfPages)) {
      std::fprintf(stderr, "batch_bench: batch_plan failed: %s\n", planned ? "wrong count" : planned.error().c_str());
      return 1;
    }
    if (r == 0) {
      cold = took;  // includes starting the engine host
      continue;
    }
    plan_s.push_back(took);
    start = wall_seconds();
    // The timing includes starting the process and reading all its output. A failed run returns an
    // empty string, which the search for "Pages:" below catches.
    const std::string info = bench::child_output({"/usr/bin/pdfinfo", many.string()});
    pdfinfo_s.push_back(wall_seconds() - start);
    if (info.find("Pages:") == std::string::npos) {
      std::fprintf(stderr, "batch_bench: pdfinfo did not run (poppler-utils)\n");
      return 1;
    }
  }
  std::printf("batch_plan of %d pages: %.2f ms (first call, engine start included %.2f ms), pdfinfo %.2f ms, ratio %.2f "
              "(target <= 2)\n",
              kPdfPages, median(plan_s) * 1000.0, cold * 1000.0, median(pdfinfo_s) * 1000.0,
              median(plan_s) / median(pdfinfo_s));
  // With an error code a cleanup failure does not throw, so finished figures still end in exit
  // status 0.
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
