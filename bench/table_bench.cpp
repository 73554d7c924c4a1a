// Table extraction against its peers, in the same run.
//
// Typed PDF: scan_tables (what table_scan runs) over a generated 20-page PDF of ruled Latin and
// digit tables, against pdfplumber's extract_tables() (bench/anchors/pdfplumber_tables.py,
// pdfplumber 0.11) on the same file: wall time per document (one warm-up, then the rounds; ours
// renders every page picture too, as the command does) and the share of cells each gets exactly
// right at the right row and column.
//
// Table pictures: the first pages of such a document rendered to pictures by the PDF engine, read
// by scan_tables with the installed OCR models (time per page, cells exactly right), against
// RapidOCR's OCR of the same pictures (bench/anchors/rapidocr_read.py, time per page; it makes no
// table, so its figure is the share of cell texts it reads as a text line of their own).
//
// Prints figures; asserts nothing. Needs the installed models and PDF engine
// (scripts/download_models.sh) and the anchors' environments (bench/anchors/setup).
// Usage: table_bench [--rounds N]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_ocr.hpp"
#include "engine/model_runner.hpp"
#include "engine/onnx_engine.hpp"
#include "pdf/pdf.hpp"
#include "support/typed_tables.hpp"
#include "table/scan_tables.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using bench::wall_seconds;
using Rows = std::vector<std::vector<std::string>>;

constexpr int kDefaultRounds = 3;
constexpr int kPdfPages = 20;
constexpr int kPdfRows = 30;
constexpr int kPictures = 3;
constexpr int kPictureRows = 12;

struct Document {
  fs::path path;
  std::vector<Rows> truth;
};

Document write_document(const fs::path& path, int pages, int rows) {
  Document doc{path, {}};
  std::vector<testing::TestPdfPage> content;
  for (int p = 0; p < pages; ++p) {
    testing::TypedTable t = testing::typed_table(p, rows);
    content.push_back({std::move(t.content)});
    doc.truth.push_back(std::move(t.rows));
  }
  testing::save_test_pdf(path, content);
  return doc;
}

// Scan work folders go under `folder`, which is emptied after every scan.
class WorkFolder {
 public:
  explicit WorkFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    setenv("TMPDIR", folder_.c_str(), 1);
  }
  void clear() const {
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
  }

 private:
  fs::path folder_;
};

double mean_accuracy(const std::vector<Rows>& truth, const std::vector<Rows>& got) {
  double sum = 0.0;
  for (std::size_t i = 0; i < truth.size(); ++i) sum += testing::cell_accuracy(truth[i], i < got.size() ? got[i] : Rows{});
  return truth.empty() ? 0.0 : sum / static_cast<double>(truth.size());
}

std::vector<Rows> page_rows(const table::TableScanResult& result) {
  std::vector<Rows> rows;
  for (const table::TablePage& page : result.pages) rows.push_back(page.rows);
  return rows;
}

void typed_pdf(const engine::ModelRunner& runner, pdf::PdfEnv env, const WorkFolder& work, const Document& doc,
               int rounds) {
  std::printf("\nTyped PDF, %d pages of %d rows x 4 columns (%d rounds; seconds per document)\n", kPdfPages,
              kPdfRows + 1, rounds);
  auto warm = table::scan_tables(runner, env, doc.path.string());
  work.clear();
  if (!warm) {
    std::printf("  scan_tables failed: %s\n", warm.error().c_str());
    return;
  }
  double ours = 0.0;
  for (int r = 0; r < rounds; ++r) {
    const double start = wall_seconds();
    auto scanned = table::scan_tables(runner, env, doc.path.string());
    ours += wall_seconds() - start;
    work.clear();
  }
  ours /= rounds;
  const double ours_acc = mean_accuracy(doc.truth, page_rows(*warm));
  std::printf("  %-22s %8.3f s  cells right %6.2f %%\n", "scan_tables", ours, ours_acc * 100);

  const fs::path python = fs::path(VELMORA_BENCH_DIR) / "anchors" / ".venv-table" / "bin" / "python";
  const auto out = bench::run_capture(
      {python.string(), bench::anchor_script("pdfplumber_tables.py").string(), doc.path.string(), std::to_string(rounds)});
  if (!out) {
    std::printf("  pdfplumber_tables.py did not run (run bench/anchors/setup once)\n");
    return;
  }
  const auto j = nlohmann::json::parse(*out, nullptr, false);
  if (j.is_discarded()) return;
  const double peer = j.at("seconds").get<double>();
  const double peer_acc = mean_accuracy(doc.truth, j.at("pages").get<std::vector<Rows>>());
  std::printf("  %-22s %8.3f s  cells right %6.2f %%\n", "pdfplumber 0.11", peer, peer_acc * 100);
  std::printf("  time ratio ours / pdfplumber %.3f\n", ours / peer);
}

// Cell texts of `truth` that RapidOCR read as a line of their own (each line used once).
double cells_as_lines(const Rows& truth, const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  std::size_t cells = 0, found = 0;
  for (const auto& row : truth) {
    for (const std::string& cell : row) {
      ++cells;
      const auto it = lines.find(cell);
      if (it != lines.end()) {
        ++found;
        lines.erase(it);
      }
    }
  }
  return cells == 0 ? 0.0 : static_cast<double>(found) / static_cast<double>(cells);
}

void pictures(const engine::ModelRunner& runner, pdf::PdfEnv env, const WorkFolder& work, const fs::path& dir,
              int rounds) {
  const Document doc = write_document(dir / "pictures.pdf", kPictures, kPictureRows);
  auto rendered = pdf::pdf_pages_to_images(env, doc.path.string(), dir / "pictures");
  if (!rendered) {
    std::printf("  rendering failed: %s\n", rendered.error().c_str());
    return;
  }
  std::printf("\nTable pictures, %d pages of %d rows x 4 columns at 2000 pixels (%d rounds; ms per page)\n",
              kPictures, kPictureRows + 1, rounds);
  std::printf("  %-14s %9s %11s %10s %12s\n", "page", "ours", "cells right", "RapidOCR", "cells read");
  std::vector<fs::path> paths(rendered->begin(), rendered->end());
  std::map<std::string, std::pair<double, std::string>> peer;
  const fs::path models = bench::repo_models();
  if (const auto out = bench::run_anchor("rapidocr_read.py",
                                         {(models / "ch_PP-OCRv4_det_infer.onnx").string(),
                                          (models / "ch_PP-OCRv4_rec_infer.onnx").string(),
                                          (models / "ppocr_keys_v1.txt").string(), std::to_string(rounds)},
                                         paths)) {
    std::istringstream in(*out);
    for (std::string line; std::getline(in, line);) {
      const auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_discarded()) peer[j.at("file").get<std::string>()] = {j.at("seconds"), j.at("text")};
    }
  }
  double ours_sum = 0, ours_acc = 0, peer_sum = 0, peer_acc = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string name = paths[i].filename().string();
    auto first = table::scan_tables(runner, env, paths[i].string());
    work.clear();
    if (!first) {
      std::printf("  %-14s failed: %s\n", name.c_str(), first.error().c_str());
      continue;
    }
    double seconds = 0;
    for (int r = 0; r < rounds; ++r) {
      const double start = wall_seconds();
      auto again = table::scan_tables(runner, env, paths[i].string());
      seconds += wall_seconds() - start;
      work.clear();
    }
    seconds /= rounds;
    const double acc = testing::cell_accuracy(doc.truth[i], first->pages[0].rows);
    ours_sum += seconds;
    ours_acc += acc;
    const auto p = peer.find(name);
    if (p == peer.end()) {
      std::printf("  %-14s %9.1f %10.2f%%\n", name.c_str(), seconds * 1e3, acc * 100);
      continue;
    }
    const double read = cells_as_lines(doc.truth[i], p->second.second);
    peer_sum += p->second.first;
    peer_acc += read;
    std::printf("  %-14s %9.1f %10.2f%% %10.1f %11.2f%%\n", name.c_str(), seconds * 1e3, acc * 100,
                p->second.first * 1e3, read * 100);
  }
  const auto n = static_cast<double>(paths.size());
  std::printf("  %-14s %9.1f %10.2f%%", "mean", ours_sum / n * 1e3, ours_acc / n * 100);
  if (peer.size() == paths.size()) {
    std::printf(" %10.1f %11.2f%%\n  time ratio ours / RapidOCR %.3f\n", peer_sum / n * 1e3, peer_acc / n * 100,
                ours_sum / peer_sum);
  } else {
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BenchArgs args = bench::parse_args(argc, argv, kDefaultRounds);
  if (!bench::start_run(args)) return 1;
  const fs::path pdfium = pdf::pdfium_library_path(bench::repo_models());
  if (!fs::exists(pdfium)) {
    std::fprintf(stderr, "no PDF engine at %s: run bash scripts/download_models.sh\n", pdfium.c_str());
    return 1;
  }
  auto engine = bench::ocr_engine(-1);
  if (!engine) return 1;
  const std::atomic<bool> fine_detection{false};
  const engine::EngineModelRunner runner(std::make_shared<const engine::OnnxEngine>(std::move(*engine)),
                                         fine_detection);
  pdf::PdfEngineSlot slot;
  pdf::PdfPasswords passwords;
  const pdf::PdfEnv env{slot, passwords, bench::repo_models()};

  const fs::path dir = fs::path(VELMORA_BENCH_WORK) / "table_bench_files";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const WorkFolder work(dir / "tmp");
  typed_pdf(runner, env, work, write_document(dir / "typed.pdf", kPdfPages, kPdfRows), args.rounds);
  pictures(runner, env, work, dir, 1);
  return 0;
}
