// The ledger's files over 10,000 records (two items each, a tenth unverified with a total that does
// not add up): write_ledger_xlsx against bench/anchors/ledger_xlsx.py writing the same cells,
// styles and sheets with python3-xlsxwriter, and import_ledger_xlsx of that workbook against
// python3-openpyxl reading the same two sheets, in the same run; render_ledger_html alone.
// Debian's own python3 carries the apt packages. Medians of 3 rounds; prints figures, asserts nothing.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "bench_common.hpp"
#include "ledger/ledger.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

// Builds one fixed set of records in memory, times our writer, reader and page renderer on it,
// then hands the same data to a Python child as JSON and reads that child's timings from its
// output. Within a round the order matters, because the reader opens the workbook that the writer
// has just made. The child also reads this workbook, so it has to run after the rounds. Our
// figures are printed first and stand even if the child fails.
constexpr int kRounds = 3;
constexpr int kRecords = 10'000;

// Every value derives from the record number, so each run of the bench works on the same data. Ids
// run downwards from 10,000 to 1.
std::vector<ledger::LedgerRecord> make_records() {
  std::vector<ledger::LedgerRecord> out;
  for (int i = kRecords; i >= 1; --i) {
    ledger::LedgerRecord r;
    r.id = i;
    r.file_name = fmt::format("영수증_{}.jpg", i);
    auto& f = r.fields;
    f.doc_type = i % 3 == 0 ? "세금계산서" : "영수증";
    f.vendor = fmt::format("거래처{}", i % 500);
    f.biz_no = fmt::format("{:03}-{:02}-{:05}", 100 + i % 800, i % 90 + 10, i);
    // Days stay within 1 to 28, so the date is valid in every month.
    f.doc_date = fmt::format("2026-{:02}-{:02}", 1 + i % 12, 1 + i % 28);
    f.supply_amount = 1000 * i;
    f.vat_amount = 100 * i;
    // Supply plus VAT is 1100 * i, and every tenth record is 7 too high: record 20 has 20000 +
    // 2000 but a total of 22007.
    f.total_amount = 1100 * i + (i % 10 == 0 ? 7 : 0);
    f.payment_method = "카드";
    f.source = "ocr";
    f.evidence_path = fmt::format("/home/user/증빙/2026/{}.jpg", i);
    // The two item amounts, 1000 * i and 100 * i, also add up to 1100 * i.
    f.items = {{"커피", 2.0, 500 * i, 1000 * i}, {"케이크", 1.0, 100 * i, 100 * i}};
    r.memo = fmt::format("메모 {}", i);
    // The same records that carry the wrong total are left unverified.
    r.is_verified = i % 10 != 0;
    r.created_at = "2026-12-01 09:00:00";
    r.updated_at = r.created_at;
    out.push_back(std::move(r));
  }
  return out;
}

// The records as the peer reads them.
json::Json peer_records(const std::vector<ledger::LedgerRecord>& records) {
  // The optional amounts are dereferenced without a check, which holds because make_records fills
  // them all. The suspects mark is simply the opposite of is_verified, and the evidence link is
  // worked out here so that the peer receives it ready-made.
  json::Json out = json::Json::array();
  for (const auto& r : records) {
    json::Json items = json::Json::array();
    for (const auto& it : r.fields.items) {
      items.push_back({{"name", it.name}, {"quantity", *it.quantity}, {"unit_price", *it.unit_price}, {"amount", *it.amount}});
    }
    out.push_back({{"id", r.id}, {"doc_type", r.fields.doc_type}, {"vendor", r.fields.vendor},
                   {"biz_no", r.fields.biz_no}, {"doc_date", r.fields.doc_date},
                   {"supply_amount", *r.fields.supply_amount}, {"vat_amount", *r.fields.vat_amount},
                   {"total_amount", *r.fields.total_amount}, {"payment_method", r.fields.payment_method},
                   {"is_verified", r.is_verified}, {"suspects", !r.is_verified}, {"memo", r.memo},
                   {"file_name", r.file_name}, {"created_at", r.created_at}, {"updated_at", r.updated_at},
                   {"link", ledger::evidence_link(r.fields.evidence_path)}, {"items", std::move(items)}});
  }
  return out;
}

// Returns milliseconds, the unit the peer reports too. The body's own result is discarded, so
// callers pass success out through a captured variable.
template <class F>
double timed(F&& body) {
  const auto t0 = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  const fs::path work = fs::path(VELMORA_BENCH_WORK) / "ledger_export";
  fs::create_directories(work);
  const timeutil::SystemClock clock;
  const auto records = make_records();
  const fs::path book = work / "ours.xlsx";

  std::vector<double> writes, reads, pages;
  for (int r = 0; r < kRounds; ++r) {
    bool ok = true;
    writes.push_back(timed([&] { ok = static_cast<bool>(ledger::write_ledger_xlsx(records, book, clock)); }));
    // After a failed write the import is skipped and a near-zero time is stored, but that never
    // reaches a median, as the check at the end of the round leaves the program.
    reads.push_back(timed([&] { ok = ok && static_cast<bool>(ledger::import_ledger_xlsx(book, records, clock)); }));
    pages.push_back(timed([&] {
      ok = ok && static_cast<bool>(ledger::render_ledger_html(records, work / "ours.html", "장부", clock));
    }));
    if (!ok) {
      std::fprintf(stderr, "ledger files failed\n");
      return 1;
    }
  }
  std::printf("write_ledger_xlsx %d records: %.1f ms (median of %d)\n", kRecords, median(writes), kRounds);
  std::printf("import_ledger_xlsx %d records: %.1f ms\n", kRecords, median(reads));
  std::printf("render_ledger_html %d records: %.1f ms\n", kRecords, median(pages));

  // The temporary stream is closed when this statement ends, so the file is complete before the
  // child opens it.
  std::ofstream(work / "records.json") << json::dump(peer_records(records));
  const std::string peer =
      bench::child_output({"/usr/bin/python3", fs::path(VELMORA_BENCH_ANCHORS "/ledger_xlsx.py").string(),
                           (work / "records.json").string(), (work / "peer.xlsx").string(), book.string(),
                           std::to_string(kRounds)});
  double peer_write = 0, peer_read = 0;
  // Both numbers must be read; empty output yields EOF, which is not 2 either. The test on
  // peer_write keeps the first ratio from dividing by zero.
  if (std::sscanf(peer.c_str(), "write_ms %lf read_ms %lf", &peer_write, &peer_read) != 2 || peer_write <= 0) {
    std::printf("python3-xlsxwriter / python3-openpyxl peer failed (installed by scripts/setup)\n");
    // A missing peer is not an error of the bench, hence the zero exit code.
    return 0;
  }
  // A ratio below 1 means ours is faster: 50 ms against 200 ms prints 0.250.
  std::printf("python3-xlsxwriter write: %.1f ms; ratio ours / peer: %.3f\n", peer_write, median(writes) / peer_write);
  std::printf("python3-openpyxl read of the two sheets: %.1f ms; ratio ours / peer: %.3f\n", peer_read,
              median(reads) / peer_read);
  return 0;
}
