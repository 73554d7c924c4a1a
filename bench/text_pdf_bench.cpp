// The text-layer paths of a PDF against `pdftotext -layout` of the same file, in interleaved rounds:
// read_document_text (the AI-ready preview and run, the folder scan), pdf_page_words (the table
// reader's words), mask_scan_job (the masking page's scan, no named-entity model) and scan_tables
// (the table page's scan) over a generated 300-page text PDF in Latin or Korean. CPU seconds
// include the engine host, which is started and ended inside each round. Prints the median CPU
// milliseconds per page and the median of each round's ratio to pdftotext's CPU in that round,
// which a machine whose speed drifts between rounds moves less (target: at most 2); asserts
// nothing. Needs models/libpdfium.so, the OCR card (scan_tables takes a loaded model, which a text
// page never runs) and poppler-utils.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench_child.hpp"
#include "bench_common.hpp"
#include "engine/model_runner.hpp"
#include "engine/onnx_engine.hpp"
#include "mask/mask.hpp"
#include "pdf/pdf.hpp"
#include "read/read.hpp"
#include "support/ocr_models.hpp"
#include "support/test_pdf.hpp"
#include "table/pdf_words.hpp"
#include "table/scan_tables.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = velmora::testing;
using namespace velmora;

constexpr int kPages = 300;
constexpr int kLines = 40;
constexpr int kRounds = 5;

// One run of Korean and Latin text in a single text object, as a word processor writes a line:
// the Korean font's UTF-16 codes (every character here is in the Basic Multilingual Plane).
std::string korean_run(double x, double y, std::string_view utf8, double size) {
  std::string codes;
  for (std::size_t pos = 0; pos < utf8.size();) {
    codes += fmt::format("{:04X}", static_cast<unsigned>(text::next_code_point(utf8, pos).value_or(U'?')));
  }
  return fmt::format("BT /F2 {:.3f} Tf {:.3f} {:.3f} Td <{}> Tj ET\n", size, x, y, codes);
}

// A statement of `kLines` lines a page; with `korean`, lines of Korean text as most of our users'
// files hold, else Latin ones.
void make_document(const fs::path& file, bool korean) {
  std::vector<t::TestPdfPage> pages;
  for (int p = 0; p < kPages; ++p) {
    std::string content;
    for (int l = 0; l < kLines; ++l) {
      const double y = 800 - l * 19;
      content += korean ? korean_run(40, y,
                                     fmt::format("거래명세서 {} 품목 {}  누전차단기 30A  수량 3  9,340원  "
                                                 "담당 010-2345-6789",
                                                 p, l),
                                     10)
                        : t::pdf_text(50, y,
                                      "Statement " + std::to_string(p) + " item " + std::to_string(l) +
                                          "  breaker 30A  qty 3  9,340  contact 010-2345-6789",
                                      10);
    }
    pages.push_back(t::TestPdfPage{content});
  }
  t::save_test_pdf(file, pages);
}

// What a path gave, written out for comparing builds; nothing made when `out` is empty, so rounds
// time only the path.
template <class Text>
bool keep(const fs::path& out, Text&& text) {
  return out.empty() || static_cast<bool>(files::atomic_write(out, text()));
}

// One path's rounds: its name and the work of one round, which writes its result to the file
// given, if any.
struct Path {
  const char* name;
  std::function<bool(const fs::path&)> run;
  std::vector<double> cpu;
};

// CPU seconds of this process and the children it reaped (the engine host) while a round ran.
double cpu_of(const Path& path) {
  const double before = cpu_seconds_of(RUSAGE_SELF) + cpu_seconds_of(RUSAGE_CHILDREN);
  if (!path.run({})) return -1;
  return cpu_seconds_of(RUSAGE_SELF) + cpu_seconds_of(RUSAGE_CHILDREN) - before;
}

}  // namespace

// With path names as arguments (read, words, mask, tables) only those run, beside pdftotext: the
// form a profiler is pointed at. With "korean" the statement is in Korean (pdftotext then needs
// poppler-data for the font's encoding). With "--out DIR" each path runs once more and writes what
// it gave to DIR/<path>.txt, for comparing two builds.
int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  fs::path out_dir;
  if (const auto out = std::find(args.begin(), args.end(), "--out"); out != args.end() && out + 1 != args.end()) {
    out_dir = *(out + 1);
    args.erase(out, out + 2);
  }
  const bool korean = std::find(args.begin(), args.end(), "korean") != args.end();
  const fs::path dir = fs::path(VELMORA_BENCH_WORK) / ("text_pdf_bench.work." + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "statements.pdf";
  make_document(file, korean);
  auto engine = t::installed_ocr_engine();
  if (!engine) {
    std::fprintf(stderr, "text_pdf_bench: %s\n", engine.error().display().c_str());
    return 1;
  }
  const std::atomic<bool> fine{false};
  const engine::EngineModelRunner runner(std::make_shared<const engine::OnnxEngine>(std::move(*engine)), fine);
  const engine::ModelsDir no_models = engine::ModelsDir::fixed(dir / "no-models");
  // Each round has a slot of its own: its host ends with it, so the host's CPU is counted.
  std::vector<Path> paths = {
      {"read",
       [&](const fs::path& out) {
         pdf::PdfEngineSlot slot;
         pdf::PdfPasswords passwords;
         auto doc = read::read_document_text(
             file, read::ReadEnv{pdf::PdfEnv{slot, passwords, VELMORA_REPO_MODELS_DIR}, std::nullopt});
         return doc && keep(out, [&] {
                  std::string text;
                  for (const std::string& p : doc->paragraphs) text += p + "\n";
                  return text;
                });
       },
       {}},
      {"words",
       [&](const fs::path& out) {
         pdf::PdfEngineSlot slot;
         pdf::PdfPasswords passwords;
         auto pages = table::pdf_page_words(pdf::PdfEnv{slot, passwords, VELMORA_REPO_MODELS_DIR}, file.string());
         return pages && keep(out, [&] {
                  std::string text;
                  for (const table::PageWords& p : *pages) text += pdf::ocr_lines_to_json(p.words) + "\n";
                  return text;
                });
       },
       {}},
      {"mask",
       [&](const fs::path& out) {
         pdf::PdfEngineSlot slot;
         pdf::PdfPasswords passwords;
         pii::NerSlot ner;
         const fs::path work = pdf::new_pdf_temp_dir();
         auto doc = mask::mask_scan_job(
             file.string(), {}, nullptr,
             mask::ScanEnv{pdf::PdfEnv{slot, passwords, VELMORA_REPO_MODELS_DIR}, ner, no_models}, work);
         fs::remove_all(work);
         return doc && keep(out, [&] { return json::dump(mask::mask_doc_json(*doc), 1); });
       },
       {}},
      {"tables",
       [&](const fs::path& out) {
         pdf::PdfEngineSlot slot;
         pdf::PdfPasswords passwords;
         auto scanned =
             table::scan_tables(runner, pdf::PdfEnv{slot, passwords, VELMORA_REPO_MODELS_DIR}, file.string());
         if (scanned && !scanned->pages.empty()) fs::remove_all(fs::path(scanned->pages.front().image).parent_path());
         return scanned && keep(out, [&] { return json::dump(table::to_json(*scanned), 1); });
       },
       {}},
  };
  if (std::any_of(args.begin(), args.end(), [](std::string_view a) { return a != "korean"; })) {
    std::erase_if(paths, [&](const Path& p) { return std::find(args.begin(), args.end(), p.name) == args.end(); });
  }
  std::vector<double> poppler;
  for (int round = 0; round < kRounds; ++round) {
    const bench::ChildRun peer = bench::run_child({"pdftotext", "-layout", file.string(), "/dev/null"});
    poppler.push_back(peer.ok ? peer.cpu_seconds : -1);
    for (Path& p : paths) p.cpu.push_back(cpu_of(p));
  }
  if (!out_dir.empty()) {
    fs::create_directories(out_dir);
    for (const Path& p : paths) {
      if (!p.run(out_dir / (std::string(p.name) + ".txt"))) std::fprintf(stderr, "text_pdf_bench: %s failed\n", p.name);
    }
  }
  const double per_page = 1000.0 / kPages;
  const double peer = median(poppler);
  std::printf("%d pages%s, median of %d interleaved rounds, CPU ms per page\n", kPages, korean ? " in Korean" : "",
              kRounds);
  std::printf("pdftotext -layout      %7.2f\n", peer * per_page);
  for (const Path& p : paths) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < p.cpu.size(); ++r) ratios.push_back(p.cpu[r] / poppler[r]);
    std::printf("%-22s %7.2f  (%.2fx)\n", p.name, median(p.cpu) * per_page, median(ratios));
  }
  fs::remove_all(dir);
  return 0;
}
