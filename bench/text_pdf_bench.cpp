// The text-layer paths of a PDF against `pdftotext -layout` of the same file, in interleaved rounds:
// read_document_text (the AI-ready preview and run, the folder scan) and pdf_page_words (the table
// reader) over a generated 300-page text PDF. CPU seconds include the engine host, which is
// started and ended inside each round. Prints the median CPU milliseconds per page and the ratios
// (target: at most 2); asserts nothing. Needs models/libpdfium.so and poppler-utils.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "bench_common.hpp"
#include "pdf/pdf.hpp"
#include "read/read.hpp"
#include "support/test_pdf.hpp"
#include "table/pdf_words.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = velmora::testing;
using namespace velmora;

constexpr int kPages = 300;
constexpr int kLines = 40;
constexpr int kRounds = 3;

void make_document(const fs::path& file) {
  std::vector<t::TestPdfPage> pages;
  for (int p = 0; p < kPages; ++p) {
    std::string content;
    for (int l = 0; l < kLines; ++l) {
      content += t::pdf_text(50, 800 - l * 19, "Statement " + std::to_string(p) + " item " + std::to_string(l) +
                                                   "  breaker 30A  qty 3  9,340  contact 010-2345-6789", 10);
    }
    pages.push_back(t::TestPdfPage{content});
  }
  t::save_test_pdf(file, pages);
}

// CPU seconds of this process and the children it reaped (the engine host) while `work` ran.
template <class Work>
double cpu_of(Work&& work) {
  const double before = cpu_seconds_of(RUSAGE_SELF) + cpu_seconds_of(RUSAGE_CHILDREN);
  if (!work()) return -1;
  return cpu_seconds_of(RUSAGE_SELF) + cpu_seconds_of(RUSAGE_CHILDREN) - before;
}

}  // namespace

int main() {
  const fs::path dir = fs::path(VELMORA_BENCH_WORK) / "text_pdf_bench.work";
  fs::create_directories(dir);
  const fs::path file = dir / "statements.pdf";
  make_document(file);
  std::vector<double> poppler, read, words;
  for (int round = 0; round < kRounds; ++round) {
    const bench::ChildRun peer = bench::run_child({"pdftotext", "-layout", file.string(), "/dev/null"});
    poppler.push_back(peer.ok ? peer.cpu_seconds : -1);
    read.push_back(cpu_of([&] {
      pdf::PdfEngineSlot slot;  // its host ends with it, so its CPU is counted here
      pdf::PdfPasswords passwords;
      return static_cast<bool>(read::read_document_text(
          file, read::ReadEnv{pdf::PdfEnv{slot, passwords, VELMORA_REPO_MODELS_DIR}, std::nullopt}));
    }));
    words.push_back(cpu_of([&] {
      pdf::PdfEngineSlot slot;
      pdf::PdfPasswords passwords;
      return static_cast<bool>(table::pdf_page_words(pdf::PdfEnv{slot, passwords, VELMORA_REPO_MODELS_DIR}, file.string()));
    }));
  }
  const double per_page = 1000.0 / kPages;
  const double peer = median(poppler);
  std::printf("%d pages, median of %d interleaved rounds, CPU ms per page\n", kPages, kRounds);
  std::printf("pdftotext -layout      %7.2f\n", peer * per_page);
  std::printf("read_document_text     %7.2f  (%.2fx)\n", median(read) * per_page, median(read) / peer);
  std::printf("pdf_page_words         %7.2f  (%.2fx)\n", median(words) * per_page, median(words) / peer);
  fs::remove_all(dir);
  return 0;
}
