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
// Prints figures; asserts nothing. Needs the installed models (scripts/download_models.sh) and the
// anchors' environment (bench/anchors/setup).
// Usage: recognition_bench [--rounds N]
#include <atomic>
#include <cstdio>
#include <memory>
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

double rapidocr_seconds(const std::vector<std::string>& paths, int rounds) {
  const auto models = bench::repo_models();
  std::vector<std::filesystem::path> files(paths.begin(), paths.end());
  const auto out = bench::run_anchor("rapidocr_read.py",
                                     {(models / "ch_PP-OCRv4_det_infer.onnx").string(),
                                      (models / "ch_PP-OCRv4_rec_infer.onnx").string(),
                                      (models / "ppocr_keys_v1.txt").string(), std::to_string(rounds)},
                                     files);
  if (!out) return 0.0;
  double total = 0.0;
  std::istringstream in(*out);
  std::string line;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) total += j.at("seconds").get<double>();
  }
  return total;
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
  if (!bench::start_run(args)) return 1;
  auto loaded = bench::ocr_engine(-1);
  if (!loaded) return 1;
  const std::atomic<bool> fine_detection{false};
  const engine::EngineModelRunner model(std::make_shared<const engine::OnnxEngine>(std::move(*loaded)), fine_detection);
  const testing::FixedClock clock(testing::local_noon(2025, 3, 20));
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
