// The spreadsheet reader against its Python peers, on the same files in the same run: a 100,000 ×
// 12 XLSX (numbers, shared strings, dates; written here with libxlsxwriter) against openpyxl in
// read-only mode with values only, and a 60,000 × 10 XLS (written by xlwt) against xlrd. The XLSX's
// sheet XML is also inflated whole and parsed as a pugixml tree, as a reader without the pull
// reader would hold it. Each read runs in a process of its own, which reports its time (opening and
// reading every cell, start-up not counted) and its peak resident size; medians of the rounds. Then the time of importing a
// 5,000-row list workbook into a ledger of 10,000 records. Prints figures, asserts nothing. The
// peers come from bench/anchors/setup_sheet.
#include <pugixml.hpp>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "db/db.hpp"
#include "ledger/ledger.hpp"
#include "ledger/tax_invoice_import.hpp"
#include "sheet/sheet.hpp"
#include "sheet/zip_parts.hpp"
#include "util/time.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kXlsxRows = 100'000, kXlsxCols = 12;
constexpr int kXlsRows = 60'000, kXlsCols = 10;
constexpr int kLedgerRecords = 10'000, kListRows = 5'000;
const fs::path kAnchors = VELMORA_BENCH_ANCHORS;
const fs::path kWork = fs::path(VELMORA_BENCH_WORK) / "sheet_bench.files";

struct ReadFigures {
  long cells = 0;
  double seconds = 0;
  long peak_kib = 0;
};

// The process's own high-water mark of resident memory (VmHWM). Not ru_maxrss: a spawned child
// inherits the parent's figure through exec.
long peak_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Child mode: read the first sheet of a workbook and print "cells seconds peak_kib".
int read_child(const fs::path& path) {
  const auto t0 = Clock::now();
  auto book = sheet::open_workbook(path);
  if (!book) {
    std::fprintf(stderr, "%s\n", book.error().c_str());
    return 1;
  }
  auto range = book->range(0);
  if (!range) {
    std::fprintf(stderr, "%s\n", range.error().c_str());
    return 1;
  }
  long cells = 0;
  for (std::size_t r = 0; r < range->height(); ++r) {
    for (const sheet::Cell& c : range->row(r)) cells += std::holds_alternative<std::monostate>(c) ? 0 : 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("%ld %.6f %ld\n", cells, seconds, peak_kib());
  return 0;
}

// Child mode: inflate the first sheet's XML whole, parse it as a pugixml tree and count its cells.
int tree_child(const fs::path& path) {
  const auto t0 = Clock::now();
  const auto zip = sheet::ZipParts::open(path);
  if (!zip) return 1;
  auto xml = zip->read("xl/worksheets/sheet1.xml", 1ull << 32);
  if (!xml) {
    std::fprintf(stderr, "%s\n", xml.error().c_str());
    return 1;
  }
  pugi::xml_document doc;
  if (!doc.load_buffer(xml->data(), xml->size())) return 1;
  long cells = 0;
  for (const pugi::xml_node row : doc.child("worksheet").child("sheetData").children("row")) {
    for (const pugi::xml_node c : row.children("c")) cells += c.child("v") ? 1 : 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("%ld %.6f %ld\n", cells, seconds, peak_kib());
  return 0;
}

bool parse(const std::string& out, ReadFigures& f) {
  std::istringstream in(out);
  return static_cast<bool>(in >> f.cells >> f.seconds >> f.peak_kib);
}

// The median time and the largest peak of the rounds; nullopt when a round failed.
std::optional<ReadFigures> measure(const std::vector<std::string>& argv) {
  std::vector<ReadFigures> rounds;
  for (int i = 0; i < kRounds; ++i) {
    ReadFigures f;
    if (!parse(bench::child_output(argv), f)) return std::nullopt;
    rounds.push_back(f);
  }
  std::sort(rounds.begin(), rounds.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  ReadFigures out = rounds[rounds.size() / 2];
  for (const ReadFigures& f : rounds) out.peak_kib = std::max(out.peak_kib, f.peak_kib);
  return out;
}

std::vector<std::string> peer(std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "PYTHONPATH=" + (kAnchors / ".debian/usr/lib/python3/dist-packages").string(),
                                   "/usr/bin/python3", (kAnchors / "sheet_anchor.py").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Numbers, shared strings (a pool of 1,000 texts) and dates, four columns of each.
bool write_big_xlsx(const fs::path& path) {
  lxw_workbook* book = workbook_new(path.c_str());
  if (book == nullptr) return false;
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_worksheet* sheet = workbook_add_worksheet(book, "목록");
  for (int r = 0; r < kXlsxRows; ++r) {
    for (int c = 0; c < kXlsxCols; ++c) {
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      if (c % 3 == 0) {
        worksheet_write_number(sheet, row, col, r * 10.0 + c + 0.5, nullptr);
      } else if (c % 3 == 1) {
        worksheet_write_string(sheet, row, col, ("거래처 " + std::to_string((r * 7 + c) % 1000)).c_str(), nullptr);
      } else {
        const int day = (r + c) % 3000;
        lxw_datetime when = {2024 + day / 360, 1 + day % 360 / 30, 1 + day % 28, 0, 0, 0};
        worksheet_write_datetime(sheet, row, col, &when, date);
      }
    }
  }
  return workbook_close(book) == LXW_NO_ERROR;
}

// A list in the e-tax site's columns.
bool write_list_xlsx(const fs::path& path) {
  lxw_workbook* book = workbook_new(path.c_str());
  if (book == nullptr) return false;
  lxw_worksheet* sheet = workbook_add_worksheet(book, "목록");
  const char* header[] = {"작성일자", "승인번호", "공급자사업자등록번호", "상호", "공급받는자사업자등록번호", "상호",
                          "합계금액", "공급가액", "세액", "전자세금계산서종류", "품목명", "품목수량", "품목단가", "품목공급가액"};
  for (lxw_col_t c = 0; c < std::size(header); ++c) worksheet_write_string(sheet, 0, c, header[c], nullptr);
  for (int i = 0; i < kListRows; ++i) {
    const auto r = static_cast<lxw_row_t>(i + 1);
    worksheet_write_string(sheet, r, 0, ("2024-03-" + std::to_string(1 + i % 28)).c_str(), nullptr);
    worksheet_write_string(sheet, r, 1, ("20240301-41000000-" + std::to_string(10'000'000 + i)).c_str(), nullptr);
    worksheet_write_string(sheet, r, 2, "123-45-67890", nullptr);
    worksheet_write_string(sheet, r, 3, ("거래처 " + std::to_string(i % 300)).c_str(), nullptr);
    worksheet_write_string(sheet, r, 4, "987-65-43210", nullptr);
    worksheet_write_string(sheet, r, 5, "우리회사", nullptr);
    worksheet_write_number(sheet, r, 6, 11000.0 * (i % 50 + 1), nullptr);
    worksheet_write_number(sheet, r, 7, 10000.0 * (i % 50 + 1), nullptr);
    worksheet_write_number(sheet, r, 8, 1000.0 * (i % 50 + 1), nullptr);
    worksheet_write_string(sheet, r, 9, "세금계산서", nullptr);
    worksheet_write_string(sheet, r, 10, "사무용품", nullptr);
    worksheet_write_number(sheet, r, 11, 1, nullptr);
    worksheet_write_number(sheet, r, 12, 10000.0 * (i % 50 + 1), nullptr);
    worksheet_write_number(sheet, r, 13, 10000.0 * (i % 50 + 1), nullptr);
  }
  return workbook_close(book) == LXW_NO_ERROR;
}

void print_pair(const char* what, const std::optional<ReadFigures>& ours, const std::optional<ReadFigures>& theirs,
                const char* peer_name) {
  if (!ours) {
    std::printf("%s: our reader failed\n", what);
    return;
  }
  std::printf("%s: ours %.3f s, peak %.1f MiB, %ld cells\n", what, ours->seconds, ours->peak_kib / 1024.0, ours->cells);
  if (!theirs) {
    std::printf("%s: %s did not run (bench/anchors/setup_sheet installs it)\n", what, peer_name);
    return;
  }
  std::printf("%s: %s %.3f s, peak %.1f MiB, %ld cells\n", what, peer_name, theirs->seconds,
              theirs->peak_kib / 1024.0, theirs->cells);
  std::printf("%s: ratio %.3f\n", what, ours->seconds / theirs->seconds);
}

int import_figures() {
  const fs::path db_path = kWork / "ledger.db";
  fs::remove(db_path);
  auto opened = db::open_history_db(db_path.string(), db::KeyInputs{std::string(64, 'f'), crypto::SecretBytes(std::string(32, 's'))});
  if (!opened) {
    std::printf("import: %s\n", opened.error().c_str());
    return 1;
  }
  timeutil::SystemClock clock;
  if (!opened->connection().exec("BEGIN")) return 1;
  for (int i = 0; i < kLedgerRecords; ++i) {
    ledger::LedgerRecord r;
    r.fields.vendor = "기존 거래처";
    r.fields.approval_no = "2023" + std::to_string(100'000'000 + i);
    r.fields.total_amount = 1000 + i;
    if (!ledger::save_record(*opened, r, clock)) return 1;
  }
  if (!opened->connection().exec("COMMIT")) return 1;
  db::HistorySlot slot;
  db::install_history_db(slot, std::move(*opened));
  const fs::path list = kWork / "list.xlsx";
  if (!write_list_xlsx(list)) return 1;
  fs::remove_all(kWork / "storage");
  std::mutex run_lock;
  const ledger::TaxInvoiceImportEnv env{[] { return std::string("987-65-43210"); },
                                        [] { return Result<fs::path>(kWork / "storage"); }, slot, run_lock, clock};
  const auto t0 = Clock::now();
  const std::vector<std::string> paths = {list.string()};
  auto summary = ledger::import_tax_invoices(env, paths);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!summary) {
    std::printf("import: %s\n", summary.error().c_str());
    return 1;
  }
  std::printf("import of a %d-row list into a ledger of %d records: %.3f s (%llu new, %llu purchases)\n", kListRows,
              kLedgerRecords, seconds, static_cast<unsigned long long>(summary->inserted),
              static_cast<unsigned long long>(summary->purchases));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read") return read_child(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--tree") return tree_child(argv[2]);
  fs::create_directories(kWork);
  if (argc == 2 && std::string(argv[1]) == "--import") return import_figures();
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  const fs::path xlsx = kWork / "big.xlsx";
  const fs::path xls = kWork / "big.xls";
  // The same size without dates: date cells are the ones turned into text while reading.
  const fs::path plain_xls = kWork / "plain.xls";
  if (!write_big_xlsx(xlsx)) {
    std::printf("could not write %s\n", xlsx.c_str());
    return 1;
  }
  fs::remove(xls);
  fs::remove(plain_xls);
  (void)bench::child_output(peer({"write-xls", xls.string(), std::to_string(kXlsRows), std::to_string(kXlsCols)}));
  (void)bench::child_output(
      peer({"write-xls", plain_xls.string(), std::to_string(kXlsRows), std::to_string(kXlsCols), "plain"}));
  const bool have_xls = fs::exists(xls);
  const bool have_plain = fs::exists(plain_xls);
  std::printf("XLSX %d x %d (%.1f MiB), XLS %d x %d\n", kXlsxRows, kXlsxCols, fs::file_size(xlsx) / 1048576.0,
              kXlsRows, kXlsCols);
  const auto ours_xlsx = measure({self, "--read", xlsx.string()});
  print_pair("xlsx", ours_xlsx, measure(peer({"read-xlsx", xlsx.string()})), "openpyxl (read-only, values)");
  print_pair("xlsx", ours_xlsx, measure({self, "--tree", xlsx.string()}), "its sheet XML as a pugixml tree");
  if (have_xls) {
    print_pair("xls", measure({self, "--read", xls.string()}), measure(peer({"read-xls", xls.string()})), "xlrd");
  }
  if (have_plain) {
    print_pair("xls without dates", measure({self, "--read", plain_xls.string()}),
               measure(peer({"read-xls", plain_xls.string()})), "xlrd");
  } else {
    std::printf("xls: xlwt did not run (bench/anchors/setup_sheet installs it)\n");
  }
  return import_figures();
}
