// process_batch over sixteen printed-text pictures against RapidOCR reading the same pictures, in
// the same run, and where the time of one file goes.
//
// Ours: process_batch_task (every file through the whole per-file pipeline, files at the same time
// on the data-parallel pool) with a warm OCR engine, one warm-up batch, then the rounds. The peer:
// bench/anchors/rapidocr_read.py (rapidocr-onnxruntime 1.4.4) pointed at the same detector,
// recogniser and dictionary files, reading the pictures one after another as it reads them; its
// wall time is the sum of its per-picture means. The pictures are the committed text pages and
// the field page, repeated to sixteen.
//
// The split times each stage of the pipeline by itself, one file after another: decoding (with the
// upright turn), flattening, the OCR run, the field readers and the blur check.
//
// With --pages DIR: only CPU time per page of process_document (process_file_timed: decoding,
// flattening, the upside-down look, the OCR run, the turns, the fields) on every picture of DIR
// (photos, scans, turned pages), against RapidOCR reading the same files (rapidocr_read.py's CPU
// seconds per call), page by page; --core N pins both to one core.
//
// Prints figures; asserts nothing. Needs the installed models (scripts/download_models.sh) and the
// anchors' environment (bench/anchors/setup).
// Usage: recognition_bench [--rounds N] [--core N] [--pages DIR [--caller-turns]]
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ocr.hpp"
#include "einvoice/einvoice.hpp"
#include "engine/flatten.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "engine/onnx_engine.hpp"
#include "extract/extract.hpp"
#include "image/image.hpp"
#include "recognize/recognize.hpp"
#include "recognize/record_parts.hpp"
#include "support/fixed_clock.hpp"
#include "util/files.hpp"

namespace {

using namespace velmora;
using bench::wall_seconds;

constexpr int kDefaultRounds = 3;
constexpr std::size_t kPictures = 16;

std::vector<std::string> pictures() {
  std::vector<std::string> all;
  for (const testing::TextPage& page : testing::text_pages()) all.push_back(page.path.string());
  all.push_back((std::filesystem::path(VELMORA_FIXTURES_DIR) / "text_pages" / "fields01.png").string());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kPictures; ++i) out.push_back(all[i % all.size()]);
  return out;
}

// RapidOCR's line for each page read, in the order given: file name, wall and CPU seconds per call.
struct PeerPage {
  std::string file;
  double seconds = 0.0;
  double cpu_seconds = 0.0;
};
std::vector<PeerPage> rapidocr_pages(const std::vector<std::string>& paths, int rounds) {
  const auto models = bench::repo_models();
  std::vector<std::filesystem::path> files(paths.begin(), paths.end());
  const auto out = bench::run_anchor("rapidocr_read.py",
                                     {(models / "ch_PP-OCRv4_det_infer.onnx").string(),
                                      (models / "ch_PP-OCRv4_rec_infer.onnx").string(),
                                      (models / "ppocr_keys_v1.txt").string(), std::to_string(rounds)},
                                     files);
  std::vector<PeerPage> pages;
  if (!out) return pages;
  std::istringstream in(*out);
  std::string line;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    pages.push_back({j.at("file").get<std::string>(), j.at("seconds").get<double>(), j.at("cpu_seconds").get<double>()});
  }
  return pages;
}

double rapidocr_seconds(const std::vector<std::string>& paths, int rounds) {
  double total = 0.0;
  for (const PeerPage& page : rapidocr_pages(paths, rounds)) total += page.seconds;
  return total;
}

// The pictures of a folder, by name.
std::vector<std::string> folder_pictures(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The model with the half turn left to the reader, as a runner that cannot read it from its look
// does: a page found upside down is detected again turned (--caller-turns).
class CallerTurns final : public engine::ModelRunner {
 public:
  explicit CallerTurns(const engine::ModelRunner& inner) : inner_(inner) {}
  const engine::ModelMetadata& card() const override { return inner_.card(); }
  using ModelRunner::run;
  engine::EngineResult<engine::ModelOutput> run(const image::ImageView& picture) const override {
    return inner_.run(picture);
  }
  engine::EngineResult<std::optional<engine::ModelOutput>> run_unless_upside_down(
      const image::ImageView& picture) const override {
    return inner_.run_unless_upside_down(picture);
  }

 private:
  const engine::ModelRunner& inner_;
};

// process_document page by page against RapidOCR: CPU per page, ratio per page and over all.
void per_page_part(const engine::ModelRunner& model, const std::vector<std::string>& paths, int rounds,
                   const timeutil::Clock& clock) {
  std::printf("\nprocess_document per page against RapidOCR (%d rounds; CPU-ms per page)\n", rounds);
  std::vector<double> ours;
  for (const std::string& p : paths) {
    (void)recognize::process_file_timed(model, p, clock);
    const double start = bench::cpu_seconds();
    for (int r = 0; r < rounds; ++r) {
      const auto result = recognize::process_file_timed(model, p, clock);
      if (result.result_type == records::ResultType::Error) std::printf("  %s: %s\n", p.c_str(), result.error.value_or("").c_str());
    }
    ours.push_back((bench::cpu_seconds() - start) / rounds);
  }
  std::map<std::string, double> peer;
  for (const PeerPage& page : rapidocr_pages(paths, rounds)) peer[page.file] = page.cpu_seconds;
  double our_sum = 0.0;
  double peer_sum = 0.0;
  std::printf("  %-40s %9s %9s %6s\n", "page", "ours", "RapidOCR", "ratio");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string name = std::filesystem::path(paths[i]).filename().string();
    const auto found = peer.find(name);
    const double theirs = found == peer.end() ? 0.0 : found->second;
    our_sum += ours[i];
    peer_sum += theirs;
    std::printf("  %-40s %9.1f %9.1f %6.2f\n", name.c_str(), ours[i] * 1e3, theirs * 1e3,
                theirs > 0 ? ours[i] / theirs : 0.0);
  }
  const double n = static_cast<double>(std::max<std::size_t>(paths.size(), 1));
  std::printf("  per page: ours %.1f CPU-ms, RapidOCR %.1f CPU-ms; ours / RapidOCR %.3f (target: at most 0.8)\n",
              our_sum / n * 1e3, peer_sum / n * 1e3, peer_sum > 0 ? our_sum / peer_sum : 0.0);
}

struct Split {
  double decode = 0, flatten = 0, ocr = 0, fields = 0, blur = 0;
};

// The stages of process_file one by one on one file, in the pipeline's order.
bool time_stages(const engine::ModelRunner& model, const std::string& path, const timeutil::Clock& clock, Split& s) {
  double t = wall_seconds();
  auto read = files::read_all(path);
  auto opened = image::open_image(path);
  if (!read || !opened) return false;
  std::vector<std::uint8_t> bytes(read->begin(), read->end());
  if (opened->oriented) bytes = *image::encode_png(opened->image.view());
  s.decode += wall_seconds() - t;

  t = wall_seconds();
  const auto flat = engine::flatten_document(opened->image.view());
  if (flat) bytes = *image::encode_png(flat->view());
  s.flatten += wall_seconds() - t;

  t = wall_seconds();
  auto output = model.run(bytes);
  s.ocr += wall_seconds() - t;
  if (!output) return false;
  const auto* text = std::get_if<engine::OcrOutput>(&*output);
  if (text == nullptr) return false;

  t = wall_seconds();
  auto fields = einvoice::read_tax_invoice_form(text->lines);
  if (!fields) fields = extract::parse_receipt_fields(text->lines, clock);
  s.fields += wall_seconds() - t;

  t = wall_seconds();
  float left = 1, top = 1, right = 0, bottom = 0;
  for (const auto& l : text->lines) {
    left = std::min(left, l.x1), top = std::min(top, l.y1), right = std::max(right, l.x2), bottom = std::max(bottom, l.y2);
  }
  if (auto seen = image::decode_image(bytes)) {
    if (recognize::crop_sharpness(seen->view(), left, top, right, bottom) < 15.0) extract::finalize_fields(*fields, clock);
  }
  s.blur += wall_seconds() - t;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BenchArgs args = bench::parse_args(argc, argv, kDefaultRounds);
  std::optional<std::filesystem::path> folder;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--pages") folder = argv[i + 1];
  }
  if (!bench::start_run(args)) return 1;
  auto loaded = bench::ocr_engine(args.core);
  if (!loaded) return 1;
  const std::atomic<bool> fine_detection{false};
  const engine::EngineModelRunner model(std::make_shared<const engine::OnnxEngine>(std::move(*loaded)), fine_detection);
  const testing::FixedClock clock(testing::local_noon(2025, 3, 20));
  if (folder) {
    const bool caller_turns = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::string(a) == "--caller-turns"; });
    const CallerTurns leaving_turns(model);
    if (caller_turns) std::printf("the half turn left to the reader\n");
    per_page_part(caller_turns ? static_cast<const engine::ModelRunner&>(leaving_turns) : model,
                  folder_pictures(*folder), args.rounds, clock);
    return 0;
  }
  const std::vector<std::string> paths = pictures();

  const auto warm = recognize::process_batch_task(model, paths, clock);
  std::size_t failed = 0;
  for (const auto& r : warm) failed += r.result_type == records::ResultType::Error;
  if (failed > 0) std::printf("%zu of %zu files failed: %s\n", failed, warm.size(), warm.front().error.value_or("").c_str());

  const double start = wall_seconds();
  for (int r = 0; r < args.rounds; ++r) (void)recognize::process_batch_task(model, paths, clock);
  const double ours = (wall_seconds() - start) / args.rounds;
  const double serial_start = wall_seconds();
  for (int r = 0; r < args.rounds; ++r) {
    for (const std::string& p : paths) (void)recognize::process_file_timed(model, p, clock);
  }
  const double serial = (wall_seconds() - serial_start) / args.rounds;
  const double peer = rapidocr_seconds(paths, args.rounds);

  std::printf("\nprocess_batch over %zu printed-text pictures (%d rounds; wall time per batch)\n", paths.size(),
              args.rounds);
  std::printf("  ours      %8.1f ms\n", ours * 1e3);
  std::printf("  ours, the files one after another %8.1f ms\n", serial * 1e3);
  if (peer > 0) {
    std::printf("  RapidOCR  %8.1f ms (one picture after another)\n", peer * 1e3);
    std::printf("  ratio ours / RapidOCR %.3f\n", ours / peer);
  }

  Split split;
  for (const std::string& p : paths) {
    if (!time_stages(model, p, clock, split)) std::printf("  %s: stage timing failed\n", p.c_str());
  }
  const double n = static_cast<double>(paths.size());
  std::printf("\none file after another, ms per file: decode %.1f, flattening %.1f, OCR %.1f, fields %.2f, "
              "blur check %.1f\n",
              split.decode / n * 1e3, split.flatten / n * 1e3, split.ocr / n * 1e3, split.fields / n * 1e3,
              split.blur / n * 1e3);
  return 0;
}
