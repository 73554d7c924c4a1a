// The e-tax-invoice import over a real history database: duplicates, direction, evidence copies,
// the failures of files and of the run, the summary and its log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ledger/ledger.hpp"
#include "ledger/tax_invoice_import.hpp"
#include "support/fixed_clock.hpp"
#include "support/history_db.hpp"
#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/xlsx_builder.hpp"

namespace velmora::ledger {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::XlsxRow;

// The import tests copy these fixtures into their own folder under new names; the command test
// reads them in place.
const fs::path kXml = fs::path(VELMORA_FIXTURES_DIR) / "einvoice";

// One history database, a storage folder and the user's business number, imported into directly.
class Importer {
 public:
  Importer() { db::install_history_db(slot_, testing::open_test_db(dir_ / "h.db")); }

  // Left empty, the import has no number to compare the parties with, and a record's direction
  // stays empty.
  std::string ours;
  Result<fs::path> storage = fs::path();

  Result<TaxInvoiceImportSummary> run(const std::vector<std::string>& paths) {
    // Both lambdas read the members when they are called, so what a test assigns after
    // construction counts, also between two runs. They capture this, and the environment lives no
    // longer than the call.
    const TaxInvoiceImportEnv env{[this] { return ours; }, [this] { return storage; }, slot_, run_lock_, clock_};
    return import_tax_invoices(env, paths);
  }
  std::vector<LedgerRecord> records() {
    // The lock goes with the guard at the end of the call, so a test may loop over the returned
    // records and call remove() from the loop body.
    auto guard = db::lock_history(slot_);
    EXPECT_TRUE(guard);
    auto listed = list_records(guard->db());
    EXPECT_TRUE(listed) << listed.error();
    return std::move(*listed);
  }
  // Stores a record with nothing but an approval number; its file name stays empty.
  void save(const std::string& approval_no) {
    LedgerRecord r;
    r.fields.approval_no = approval_no;
    auto guard = db::lock_history(slot_);
    ASSERT_TRUE(guard && save_record(guard->db(), r, clock_));
  }
  void remove(std::int64_t id) {
    auto guard = db::lock_history(slot_);
    ASSERT_TRUE(guard && db::delete_record(guard->db(), id));
  }
  fs::path path(const std::string& name) const { return dir_ / name; }
  // copy_file throws when the target exists, so a second copy of one fixture needs another name.
  fs::path copy(const std::string& fixture, const std::string& name) const {
    fs::copy_file(kXml / fixture, dir_ / name);
    return dir_ / name;
  }
  fs::path write(const std::string& name, const std::string& content) const {
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before the path is handed out. Binary mode keeps them as given.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }

 private:
  // Declared before the slot, so it is destroyed after it: the database is let go while its folder
  // still exists.
  testing::TempDir dir_;
  db::HistorySlot slot_;
  std::mutex run_lock_;
  testing::FixedClock clock_{testing::local_noon(2026, 3, 4)};
};

// Builds a one-sheet list whose header names the column 상호 twice: the first follows the supplier's
// number, the second the buyer's. Entry i is dated 2024-01-0(i+1) and totals 1100 × (i+1), so the
// third has 2024-01-03 and 3300. A tenth entry would get the malformed date 2024-01-010.
std::vector<testing::SheetToWrite> list_sheet(const std::vector<std::string>& approvals) {
  std::vector<std::pair<std::uint32_t, XlsxRow>> rows = {
      {0, {"작성일자", "승인번호", "공급자사업자등록번호", "상호", "공급받는자사업자등록번호", "상호", "합계금액"}}};
  for (std::size_t i = 0; i < approvals.size(); ++i) {
    rows.push_back({static_cast<std::uint32_t>(i + 1),
                    {"2024-01-0" + std::to_string(i + 1), approvals[i], "123-45-67890", "한빛상사", "987-65-43210",
                     "가람상회", 1100.0 * static_cast<double>(i + 1)}});
  }
  return {{"목록", rows}};
}

// The smallest document the direction cases need: an approval number and two parties, without an
// amount.
std::string sale_xml(const std::string& supplier, const std::string& buyer) {
  return "<?xml version=\"1.0\"?><TaxInvoice><TaxInvoiceDocument><IssueID>1</IssueID></TaxInvoiceDocument>"
         "<InvoicerParty><ID>" + supplier + "</ID></InvoicerParty><InvoiceeParty><ID>" + buyer +
         "</ID></InvoiceeParty></TaxInvoice>";
}

TEST(TaxInvoiceImport, DirectionComparesBothPartiesWithOurNumber) {
  struct Case {
    const char* name;
    std::string ours;
    std::string supplier, buyer;
    std::string direction;
  };
  // Numbers are compared by their digits, so 123-45-67890 equals 1234567890. With our number on
  // both sides the supplier's side wins and the record is a sale. In the last case 123456789
  // equals both parties as text, yet nine digits are no business number and the direction stays
  // empty.
  const std::vector<Case> cases = {
      {"we sold", "123-45-67890", "1234567890", "9876543210", "매출"},
      {"we bought", "9876543210", "123-45-67890", "987-65-43210", "매입"},
      {"both parties are us", "1234567890", "1234567890", "1234567890", "매출"},
      {"neither party", "5556677777", "1234567890", "9876543210", ""},
      {"no number of ours", "", "1234567890", "9876543210", ""},
      {"ours is not ten digits", "123456789", "123456789", "123456789", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new ledger for each case: with a shared one, the second document would repeat approval
    // number 1 and not be inserted.
    Importer im;
    im.ours = c.ours;
    im.storage = im.path("storage");
    const fs::path file = im.write("a.xml", sale_xml(c.supplier, c.buyer));
    auto summary = im.run({file.string()});
    ASSERT_TRUE(summary) << summary.error();
    // The record is inserted whatever its direction, so inserted can be larger than sales and
    // purchases together: 1 against 0 + 0 when neither party is us.
    EXPECT_EQ(summary->inserted, 1u);
    EXPECT_EQ(summary->sales, c.direction == "매출" ? 1u : 0u);
    EXPECT_EQ(summary->purchases, c.direction == "매입" ? 1u : 0u);
    const auto records = im.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields.direction, c.direction);
  }
}

// Incoming numbers are cut down to digits before they are compared, while those in the ledger are
// taken as they stand. So the bare number saved first stops sale.xml, and the hyphenated one saved
// second does not stop purchase.xml.
TEST(TaxInvoiceImport, SkipsApprovalNumbersKnownOrSeenEarlierInTheRun) {
  Importer im;
  im.storage = im.path("storage");
  im.save("202401054100000000000011");  // sale.xml's number, as digits
  im.save("2024-0301-4100-0000-0012");  // purchase.xml's number, with its hyphens: no match
  // 20240601-1 and 2024-0601-1 both come down to 202406011, so the third row repeats the first.
  ASSERT_TRUE(testing::write_xlsx(im.path("list.xlsx"), list_sheet({"20240601-1", "20240601-2", "2024-0601-1"})));
  const std::vector<std::string> paths = {
      im.copy("sale.xml", "sale.xml").string(),
      im.copy("purchase.xml", "purchase.xml").string(),
      im.copy("purchase.xml", "purchase-again.xml").string(),
      im.path("list.xlsx").string(),
      // No approval number: imported each time.
      im.copy("invoicer_total.xml", "total.xml").string(),
      im.copy("invoicer_total.xml", "total-again.xml").string(),
  };
  auto summary = im.run(paths);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->inserted, 5u);  // purchase, two list rows, two totals
  EXPECT_EQ(summary->skipped, 3u);   // sale, purchase-again, the list's repeated number
  EXPECT_TRUE(summary->failed.empty());
  // A multiset, because names repeat: the two empty ones are the records saved by hand, and
  // list.xlsx stands once per inserted row.
  std::multiset<std::string> files;
  for (const LedgerRecord& r : im.records()) files.insert(r.file_name);
  EXPECT_EQ(files, (std::multiset<std::string>{"", "", "purchase.xml", "list.xlsx", "list.xlsx", "total.xml",
                                               "total-again.xml"}));
}

TEST(TaxInvoiceImport, FilesOneEvidenceCopyPerWorkbookAndNoneWhenEveryRowIsKnown) {
  Importer im;
  im.storage = im.path("storage");
  ASSERT_TRUE(testing::write_xlsx(im.path("홈택스 목록.xlsx"), list_sheet({"1", "2", "3"})));
  auto first = im.run({im.path("홈택스 목록.xlsx").string(), im.copy("sale.xml", "sale.xml").string()});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->inserted, 4u);

  // The month is that of the invoices; the fixture's clock stands in March 2026.
  const fs::path month = im.path("storage") / "Velmora 증빙" / "2024-01";
  std::set<std::string> copies;
  for (const auto& e : fs::directory_iterator(month)) copies.insert(e.path().filename().string());
  EXPECT_EQ(copies, (std::set<std::string>{"홈택스 목록.xlsx", "2024-01-05_한빛상사_110000원.xml"}));
  // The three list rows share one copy under the workbook's own name, while the XML's copy is
  // named after date, vendor and amount.
  for (const LedgerRecord& r : im.records()) {
    SCOPED_TRACE(r.file_name);
    const std::string copy = r.file_name == "sale.xml" ? "2024-01-05_한빛상사_110000원.xml" : "홈택스 목록.xlsx";
    EXPECT_EQ(r.fields.evidence_path, (month / copy).string());
    EXPECT_EQ(r.fields.source, r.file_name == "sale.xml" ? "xml" : "hometax");
    EXPECT_TRUE(r.fields.warnings.empty() || r.fields.warnings.front().find("증빙") == std::string::npos);
  }

  // With the storage folder gone, a copy made for nothing would show by bringing it back. The
  // three rows are known from the first run, so none is expected.
  fs::remove_all(im.path("storage"));
  auto again = im.run({im.path("홈택스 목록.xlsx").string()});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->inserted, 0u);
  EXPECT_EQ(again->skipped, 3u);
  EXPECT_FALSE(fs::exists(im.path("storage")));
}

// The copy is the file's, not the run's: a workbook imported again (one of its rows deleted from the
// ledger in between) keeps the one copy its first import filed, whatever month the row entered now.
TEST(TaxInvoiceImport, AWorkbookImportedAgainKeepsTheCopyOfItsFirstImport) {
  Importer im;
  im.storage = im.path("storage");
  // One row in January and one in March, so the two months would lead to different folders. The
  // first import files the workbook under 2024-01.
  const std::vector<std::pair<std::uint32_t, XlsxRow>> rows = {
      {0, {"작성일자", "승인번호", "합계금액"}}, {1, {"2024-01-05", "1", 1100.0}}, {2, {"2024-03-05", "2", 2200.0}}};
  ASSERT_TRUE(testing::write_xlsx(im.path("목록.xlsx"), {{"목록", rows}}));
  auto first = im.run({im.path("목록.xlsx").string()});
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->inserted, 2u);
  // Only the March row leaves the ledger, so the next run enters it alone and skips the January
  // row.
  for (const LedgerRecord& r : im.records()) {
    if (r.fields.approval_no == "2") im.remove(r.id);
  }
  auto again = im.run({im.path("목록.xlsx").string()});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->inserted, 1u);
  EXPECT_EQ(again->skipped, 1u);
  const fs::path copy = im.path("storage") / "Velmora 증빙" / "2024-01" / "목록.xlsx";
  for (const LedgerRecord& r : im.records()) EXPECT_EQ(r.fields.evidence_path, copy.string()) << r.fields.approval_no;
  EXPECT_FALSE(fs::exists(im.path("storage") / "Velmora 증빙" / "2024-03"));
}

TEST(TaxInvoiceImport, AFailedEvidenceCopyLeavesAWarningAndTheRecord) {
  Importer im;
  // A plain file where the storage folder should be: no folder can be made below it, so the copy
  // must fail.
  im.storage = im.write("storage", "a file, not a folder");
  auto summary = im.run({im.copy("sale.xml", "sale.xml").string()});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->inserted, 1u);
  const auto records = im.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].fields.evidence_path, "");
  ASSERT_FALSE(records[0].fields.warnings.empty());
  EXPECT_TRUE(records[0].fields.warnings.back().starts_with("증빙 보관 실패: ")) << records[0].fields.warnings.back();
}

TEST(TaxInvoiceImport, FilesThatGiveNothingAreListedInPathOrder) {
  Importer im;
  im.storage = im.path("storage");
  // The refused files are mixed with one good one, INVOICE.XML, which shows that the extension's
  // case does not matter and that a failure before it does not stop the run.
  const std::vector<std::string> paths = {
      im.write("a.xlsm", "x").string(),
      im.copy("sale.xml", "INVOICE.XML").string(),
      im.write("a.csv", "x").string(),
      im.write("noext", "x").string(),
      im.copy("utf16.xml", "utf16.xml").string(),
      im.copy("invoicer_only_bom.xml", "alone.xml").string(),
      im.write("empty.xlsx", "").string(),
  };
  auto summary = im.run(paths);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->inserted, 1u);
  // Shared by the three files refused for their extension, an absent one included. The other three
  // get past that check and fail on their content.
  const std::string wrong = "XML 또는 홈택스 엑셀(.xlsx·.xls)만 가져옵니다";
  ASSERT_EQ(summary->failed.size(), 6u);
  EXPECT_EQ(summary->failed[0], "a.xlsm — " + wrong);
  EXPECT_EQ(summary->failed[1], "a.csv — " + wrong);
  EXPECT_EQ(summary->failed[2], "noext — " + wrong);
  EXPECT_EQ(summary->failed[3], "utf16.xml — XML 글자 형식(UTF-8)이 아닙니다");
  EXPECT_EQ(summary->failed[4], "alone.xml — XML 에서 승인번호·금액을 찾지 못했습니다");
  EXPECT_TRUE(summary->failed[5].starts_with("empty.xlsx — 엑셀을 열지 못했습니다: ")) << summary->failed[5];
}

TEST(TaxInvoiceImport, RunFailsWithoutStorageOrDatabase) {
  Importer im;
  // A failed storage lookup ends the run even with no paths to import, and its message is handed
  // on unchanged.
  im.storage = fail("저장 폴더를 찾을 수 없습니다");
  auto no_storage = im.run({});
  ASSERT_FALSE(no_storage);
  EXPECT_EQ(no_storage.error(), "저장 폴더를 찾을 수 없습니다");

  // Importer installs a database when it is built, so the environment is put together by hand
  // around a slot that holds none. Storage works here, which leaves the database as the one thing
  // missing.
  db::HistorySlot empty;
  std::mutex lock;
  testing::FixedClock clock(testing::local_noon(2026, 3, 4));
  const TaxInvoiceImportEnv env{[] { return std::string(); }, [] { return Result<fs::path>(fs::path("/tmp")); },
                                empty, lock, clock};
  auto no_db = import_tax_invoices(env, {});
  ASSERT_FALSE(no_db);
  EXPECT_EQ(no_db.error(), db::kNoDatabase);
}

TEST(EinvoiceImportCommand, AnswersTheSummaryAndLogsOneLine) {
  testing::TestApp app;
  testing::LogWatch log;
  EXPECT_EQ(app.error("einvoice_import", {{"paths", Json::array()}}), db::kNoDatabase);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[ERROR] 세금계산서 가져오기: " + std::string(db::kNoDatabase)});

  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
  // A new watch, started after init_db, so that whatever opening the database logs stays out of
  // the comparison.
  testing::LogWatch empty_run;
  const app::CommandReply empty = app.call("einvoice_import", {{"paths", Json::array()}});
  ASSERT_TRUE(empty.ok) << empty.body;
  // Compared as text, which also fixes the order of the keys and keeps failed an empty array, not
  // null.
  EXPECT_EQ(empty.body, R"({"inserted":0,"skipped":0,"sales":0,"purchases":0,"failed":[]})");
  EXPECT_EQ(empty_run.lines(),
            std::vector<std::string>{"[INFO] 세금계산서 가져오기: 새로 0건 (매입 0 · 매출 0), 이미 있음 0건, 실패 0개"});

  app.value("set_our_biz_no", {{"bizNo", "987-65-43210"}});  // the buyer of both documents
  testing::LogWatch run;
  const Json paths = {(kXml / "sale.xml").string(), (kXml / "purchase.xml").string(), (kXml / "utf16.xml").string()};
  const app::CommandReply reply = app.call("einvoice_import", {{"paths", paths}});
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body,
            R"({"inserted":2,"skipped":0,"sales":0,"purchases":2,"failed":["utf16.xml — XML 글자 형식(UTF-8)이 아닙니다"]})");
  EXPECT_EQ(run.lines(),
            std::vector<std::string>{"[INFO] 세금계산서 가져오기: 새로 2건 (매입 2 · 매출 0), 이미 있음 0건, 실패 1개"});
  const Json listed = app.value("ledger_list", Json::object());
  ASSERT_EQ(listed.size(), 2u);
  const Json& sale = listed[1];  // newest first
  EXPECT_EQ(sale["file_name"], "sale.xml");
  EXPECT_EQ(sale["direction"], "매입");
  EXPECT_EQ(sale["vendor"], "한빛상사");
  EXPECT_EQ(sale["total_amount"], 110000);
  EXPECT_EQ(sale["memo"], "");
  EXPECT_EQ(sale["is_verified"], false);
  EXPECT_EQ(listed[0]["vendor"], "김민지 (개인)");
  EXPECT_EQ(listed[0]["direction"], "매입");
}

}  // namespace
}  // namespace velmora::ledger
