// The AI-ready run with masking over a generated folder: 50 text-layer PDFs of 5 pages, 50 XLSX
// workbooks, 50 text files and 50 HWPX documents. Peer: MarkItDown converting the files it reads
// (all but HWPX) to Markdown in the same run, in the environment bench/anchors/setup_ready makes.
// Target: at least 3 times its documents per second on that subset with 4 cores. Prints both rates
// and the whole-folder rate. Then the preview of one workbook of 200,000 rows, with masking and
// without, in CPU seconds beside openpyxl reading and joining the same rows (in the same
// environment; target: at most half its CPU). Asserts nothing.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_child.hpp"
#include "pdf/pdf.hpp"
#include "read/read.hpp"
#include "ready/preview.hpp"
#include "ready/run.hpp"
#include "support/fixed_clock.hpp"
#include "support/structured_docs.hpp"
#include "support/test_pdf.hpp"
#include "support/xlsx_builder.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = velmora::testing;
namespace read = velmora::read;
namespace ready = velmora::ready;
// Files per format: 3 * 50 = 150 in the subset the peer reads, 4 * 50 = 200 with the HWPX
// documents.
constexpr int kEach = 50;
const fs::path kAnchors = VELMORA_BENCH_ANCHORS;

// Holds a name, a phone number and an e-mail address, so masking has work in each row or paragraph
// that uses it. The PDFs have their own line with a phone number only.
const std::string kLine = "올해 상반기 매출은 전년 대비 12% 늘었다. 담당 홍길동님 연락처 010-2345-6789, 메일 hong@example.com.";

// Both folders are rebuilt from nothing, so files left by an earlier run cannot enter the counts.
// HWPX gets its own folder because the peer does not read it: one run takes the subset alone, the
// other takes both.
void make_inputs(const fs::path& subset, const fs::path& hwpx) {
  fs::remove_all(subset);
  fs::remove_all(hwpx);
  fs::create_directories(subset);
  fs::create_directories(hwpx);
  for (int i = 0; i < kEach; ++i) {
    std::vector<t::TestPdfPage> pages;
    for (int p = 0; p < 5; ++p) {
      std::string content;
      for (int l = 0; l < 30; ++l) {
        // Lines go down the page in steps of 24, from 800 for the first to 800 - 29 * 24 = 104 for
        // the thirtieth, so all stay above zero. File, page and line numbers make each text
        // different.
        content += t::pdf_text(50, 800 - l * 24, "Quarterly report " + std::to_string(i) + " page " + std::to_string(p) +
                                                     " line " + std::to_string(l) + ": contact 010-2345-6789");
      }
      pages.push_back(t::TestPdfPage{content});
    }
    t::save_test_pdf(subset / ("report" + std::to_string(i) + ".pdf"), pages);

    t::SheetToWrite sheet{"매출", {}};
    for (std::uint32_t r = 0; r < 200; ++r) {
      sheet.rows.push_back({r, {std::string("지점 ") + std::to_string(r), static_cast<double>(r * 1000), kLine}});
    }
    t::write_xlsx(subset / ("sales" + std::to_string(i) + ".xlsx"), {sheet});

    std::ofstream text(subset / ("memo" + std::to_string(i) + ".txt"));
    for (int l = 0; l < 200; ++l) text << kLine << "\n";

    std::vector<t::ParaSpec> paras{t::heading(1, "사업 현황")};
    for (int l = 0; l < 200; ++l) paras.push_back(t::ParaSpec{kLine});
    const auto bytes = t::structured_hwpx(paras);
    std::ofstream(hwpx / ("plan" + std::to_string(i) + ".hwpx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// The conversion's surroundings as the program has them: rules only, the real PDF engine.
struct BenchEnv {
  // Members are initialised in the order they are declared: `pdf` is built from the slot and
  // passwords, and `env` from the members above it, so keep this order.
  velmora::pdf::PdfEngineSlot slot;
  velmora::pdf::PdfPasswords passwords;
  velmora::pdf::PdfEnv pdf{slot, passwords, VELMORA_REPO_MODELS_DIR};
  velmora::pii::NerSlot ner;
  velmora::timeutil::SystemClock clock;
  // The reader captures `this` to reach `pdf`, so a copied or moved BenchEnv would still read
  // through the old object. Both users keep it as a local and use it in place.
  ready::ConvertEnv env{ner, velmora::engine::ModelsDir::system(), clock, [this](const fs::path& p) {
                          return read::read_document_text(p, read::ReadEnv{pdf, std::nullopt});
                        }};
};

// Documents converted per second by our run over `folders`, or a negative value when it failed.
double ours(const std::vector<std::string>& folders, const fs::path& job, std::uint64_t& ok) {
  BenchEnv bench_env;
  const ready::ConvertEnv& env = bench_env.env;
  // Inputs are collected before the clock starts; the time covers opening the job folder and the
  // conversion.
  const auto items = ready::collect_ready_inputs(folders, job.parent_path() / "none");
  // Nothing here sets the flag, so the run is never asked to stop.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  fs::remove_all(job);
  const auto start = std::chrono::steady_clock::now();
  auto summary = ready::run_ready_job(*velmora::files::Folder::open(job), items, ready::ReadyOptions{}, stop, env, [](auto, const auto&) {});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!summary) {
    std::fprintf(stderr, "run failed: %s\n", summary.error().c_str());
    return -1;
  }
  ok = summary->ok;
  // The rate counts the collected inputs, not only the converted ones: 150 items in 5 s give 30
  // documents per second even when `ok` is 148, which is why main prints `ok` beside it.
  return static_cast<double>(items.size()) / seconds;
}

// Data rows only; the header makes the sheet 200,001 rows long.
constexpr std::uint32_t kSheetRows = 200000;

void make_large_sheet(const fs::path& path) {
  // The workbook is kept between runs, and make_inputs does not clear it. After a change to the
  // rows or their number, delete the file, or the old one is measured.
  if (fs::exists(path)) return;
  t::SheetToWrite sheet{"매출", {}};
  sheet.rows.push_back({0, {std::string("지점"), std::string("금액"), std::string("메모"), std::string("코드")}});
  for (std::uint32_t r = 1; r <= kSheetRows; ++r) {
    // The product reaches at most 200,000,000, which fits 32 bits, and the remainder varies the
    // amounts: row 10000 gives 10,000,000 % 9,999,991 = 9. Branch names repeat every 500 rows,
    // while each code is unique.
    sheet.rows.push_back({r,
                          {std::string("지점 ") + std::to_string(r % 500), static_cast<double>(r * 1000 % 9999991),
                           std::string("올해 상반기 매출은 전년 대비 늘었다"), "A" + std::to_string(1000000 + r)}});
  }
  t::write_xlsx(path, {sheet});
}

// CPU seconds of one preview of `path`.
double preview_cpu(const fs::path& path, bool mask) {
  BenchEnv bench_env;
  ready::ReadyOptions options;
  options.mask = mask;
  // Processor time of this process over all its threads, so work spread over cores is counted in
  // full. The surroundings are built before the first reading.
  const double before = cpu_seconds_of(RUSAGE_SELF);
  const auto reply = ready::ready_preview(path, options, bench_env.env);
  const double cpu = cpu_seconds_of(RUSAGE_SELF) - before;
  if (reply["result"]["status"] != "ok") std::fprintf(stderr, "preview: %s\n", reply["result"].dump().c_str());
  return cpu;
}

void large_sheet_preview(const fs::path& work) {
  // With the `sheet` argument make_inputs does not run, so the folder may not exist yet.
  fs::create_directories(work);
  const fs::path book = work / "large.xlsx";
  make_large_sheet(book);
  const double masked = preview_cpu(book, true);
  const double plain = preview_cpu(book, false);
  std::printf("ours, preview of %u rows: %.2f CPU s masked, %.2f unmasked\n", kSheetRows, masked, plain);
  const fs::path python = kAnchors / ".venv-ready/bin/python";
  if (!fs::exists(python)) return;
  std::istringstream in(velmora::bench::child_output({python.string(), (kAnchors / "openpyxl_rows.py").string(), book.string()}));
  double rows = 0, seconds = 0;
  // Empty output fails the extraction, so a peer that did not run ends here too. The seconds must
  // be positive because they divide both ratios.
  if (!(in >> rows >> seconds) || seconds <= 0) {
    std::printf("openpyxl did not run\n");
    return;
  }
  // Lower is better: 1.2 s against the peer's 3.0 s prints 0.40, within the target.
  std::printf("openpyxl, reading and joining %.0f rows: %.2f CPU s; ours / peer = %.2f masked, %.2f unmasked (target <= 0.5)\n",
              rows, seconds, masked / seconds, plain / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // Runs the large workbook alone, without generating the folders or converting them.
  if (argc > 1 && std::string_view(argv[1]) == "sheet") {
    large_sheet_preview(fs::path(VELMORA_BENCH_WORK) / "ready_bench_files");
    return 0;
  }
  const fs::path work = fs::path(VELMORA_BENCH_WORK) / "ready_bench_files";
  const fs::path subset = work / "subset";
  const fs::path hwpx = work / "hwpx";
  make_inputs(subset, hwpx);

  std::uint64_t ok = 0;
  // The job folders lie beside the input folders, not inside them, so results are not collected as
  // inputs.
  const double subset_rate = ours({subset.string()}, work / "job_subset", ok);
  std::printf("ours, PDF + XLSX + text (%d files, %llu converted): %.1f documents/s\n", 3 * kEach,
              static_cast<unsigned long long>(ok), subset_rate);
  const double whole_rate = ours({subset.string(), hwpx.string()}, work / "job_whole", ok);
  std::printf("ours, whole folder (%d files, %llu converted): %.1f documents/s\n", 4 * kEach,
              static_cast<unsigned long long>(ok), whole_rate);

  const fs::path python = kAnchors / ".venv-ready/bin/python";
  // A missing environment gives an empty string, which takes the same path below as a peer that
  // failed.
  const std::string out =
      fs::exists(python) ? velmora::bench::child_output({python.string(), (kAnchors / "markitdown_anchor.py").string(),
                                                         subset.string()})
                         : std::string();
  std::istringstream in(out);
  double docs = 0, seconds = 0;
  if (!(in >> docs >> seconds) || seconds <= 0) {
    std::printf("MarkItDown did not run (bench/anchors/setup_ready installs it)\n");
    // The large workbook is not measured in this case; the `sheet` argument still reaches it.
    return 0;
  }
  const double peer_rate = docs / seconds;
  // Uses the subset rate, since the whole-folder rate includes HWPX documents the peer does not
  // convert. Higher is better here: 30 against 10 documents per second prints 3.00 and just meets
  // the target.
  std::printf("MarkItDown, PDF + XLSX + text: %.1f documents/s; ours / peer = %.2f (target >= 3)\n", peer_rate,
              subset_rate / peer_rate);
  large_sheet_preview(work);
  return 0;
}
