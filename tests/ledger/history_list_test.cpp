/*
 * Checks the history list, which merges stored results and ledger records into one sequence,
 * newest first. Stored results keep their positive ids while ledger records appear under negated
 * ones, and the sign then decides which table a get or a delete reaches. The fixture fills both
 * tables with fixed times under a fixed time zone, so order and printed times can be compared
 * exactly. Further tests damage stored content to see what the list and a single read each report,
 * and the last one goes through the commands and their JSON answers.
 */
#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

#include "ledger/ledger.hpp"
#include "support/history_db.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace velmora::ledger {
namespace {

using json::Json;

// A fixed zone nine hours east of UTC for the test's life, so UTC and local texts differ.
class KstZone {
 public:
  // In a POSIX TZ value the sign counts westward, so "KST-9" is nine hours ahead of UTC: 03:00 UTC
  // reads as 12:00. tzset() makes the C library take up the change.
  KstZone() {
    // Copied into a string, because the setenv() below may invalidate the pointer getenv()
    // returned.
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    ::setenv("TZ", "KST-9", 1);
    ::tzset();
  }
  // A variable that was not set is removed again rather than left empty, so later tests in the
  // process see the environment as it was.
  ~KstZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// tm_year counts from 1900 and tm_mon from 0, so 2 is March. timegm() reads the fields as UTC
// whatever TZ says; mktime() would shift them by the nine hours of KstZone.
timeutil::SystemTime utc(int hour, int minute) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

// ASSERT_TRUE leaves only this helper: a failed statement fails the test, but the caller goes on.
void run(db::HistoryDb& db, const char* sql) { ASSERT_TRUE(db.connection().exec(sql)); }

// The step must come before the column is read, since it moves the statement onto its first row.
std::int64_t count(db::HistoryDb& db, const char* sql) {
  auto stmt = db.connection().prepare(sql);
  EXPECT_TRUE(stmt && *stmt->step());
  return stmt->column_int64(0);
}

class HistoryList : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::pair<const char*, const char*> docs[] = {
        {"report_a.png", "ocr"}, {"REPORT-b.png", "classification"}, {"영수증.jpg", "ocr"}};
    // Insertion order gives ids 1 to 3, which the updates below rely on.
    for (const auto& [name, domain] : docs) {
      ASSERT_TRUE(db::insert_document(db_, name, domain, "", false, std::string("{\"f\":\"") + name + "\"}"));
    }
    // These texts are UTC and an hour apart, so the newest result has the highest id. The NULL
    // model is there to be listed as an empty text.
    run(db_,
        "UPDATE documents SET model_id = 'paddle', created_at = '2026-03-04 01:00:00', is_verified = 1 WHERE id = 1;"
        "UPDATE documents SET model_id = NULL, created_at = '2026-03-04 02:00:00' WHERE id = 2;"
        "UPDATE documents SET created_at = '2026-03-04 03:00:00' WHERE id = 3;");
    LedgerRecord invoice;
    invoice.file_name = "x_y.pdf";
    invoice.fields.vendor = "abc상사";
    invoice.fields.doc_type = "세금계산서";
    invoice.fields.source = "xml";
    testing::SetClock clock(utc(3, 0));  // 12:00 local, as stored result 3
    ASSERT_TRUE(save_record(db_, invoice, clock));
    LedgerRecord note;
    note.file_name = "report.png";
    note.fields.source = "watch";
    // The percent sign lets the "%" keyword find this ledger row by its literal character.
    note.memo = "메모%";
    // Saved second but dated earlier, 11:30 local, so a list sorted by id instead of time would
    // show.
    clock.set(utc(2, 30));
    ASSERT_TRUE(save_record(db_, note, clock));
  }

  std::vector<std::int64_t> ids(std::string_view keyword, std::uint32_t limit = kDefaultHistoryLimit) {
    auto rows = search_documents_db(db_, keyword, limit);
    EXPECT_TRUE(rows) << rows.error();
    std::vector<std::int64_t> out;
    if (rows) {
      for (const HistoryRow& r : *rows) out.push_back(r.id);
    }
    return out;
  }

  // First member, so the zone is set before the database opens and put back after it closes.
  KstZone zone_;
  testing::TempDir dir_;
  db::HistoryDb db_ = testing::open_test_db(dir_ / "h.db");
};

TEST_F(HistoryList, MergesBothKindsOnLocalTimeAndFiltersEachByItsRule) {
  struct Case {
    const char* name;
    const char* keyword;
    std::uint32_t limit;
    std::vector<std::int64_t> expected;
  };
  // Stored results are matched as by SQL LIKE: "t_b" finds "REPORT-b.png" because the underscore
  // stands for the hyphen and ASCII case is ignored. Ledger rows are matched literally: "REPORT"
  // misses "report.png", and "%" finds only the row whose memo holds that sign.
  const Case cases[] = {
      {"blank keyword lists all, equal times put the stored result first", "  ", 200, {3, -1, -2, 2, 1}},
      {"limit cuts the merged list", "", 2, {3, -1}},
      {"limit 0", "", 0, {}},
      {"blanks around the keyword", "  report ", 200, {-2, 2, 1}},
      {"upper case finds stored results only", "REPORT", 200, {2, 1}},
      {"ledger case counts", "ABC", 200, {}},
      {"underscore is a wildcard for stored results", "t_b", 200, {2}},
      {"underscore is itself for ledger rows", "x_y", 200, {-1}},
      {"percent matches all stored results, itself in ledger", "%", 200, {3, -2, 2, 1}},
      {"source labels and the ledger word are not searched", "장부", 200, {}},
      {"source values are not searched", "xml", 200, {}},
      {"hangul matches exactly", "영수증", 200, {3}},
      {"model id is searched", "paddle", 200, {1}},
      {"quote in the keyword", "'; DROP TABLE documents; --", 200, {}},
      {"or in the keyword", "%' OR 1=1 --", 200, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(c.keyword, c.limit), c.expected);
  }
  // Both tables still hold their rows, so the keywords with quotes were taken as text and not run
  // as SQL.
  EXPECT_EQ(count(db_, "SELECT count(*) FROM documents"), 3);
  EXPECT_EQ(count(db_, "SELECT count(*) FROM records"), 2);

  auto rows = search_documents_db(db_, "", 200);
  ASSERT_TRUE(rows);
  Json listed = Json::array();
  for (const HistoryRow& r : *rows) listed.push_back(history_row_to_json(r));
  // Times come out local for both kinds. A ledger row puts the vendor before the file name when
  // there is one, shows "문서" without a type, and carries its source label as model_id.
  EXPECT_EQ(json::dump(listed),
            R"([{"id":3,"file_name":"영수증.jpg","domain_type":"ocr","model_id":"","is_verified":false,"created_at":"2026-03-04 12:00:00"},)"
            R"({"id":-1,"file_name":"abc상사 · x_y.pdf","domain_type":"장부 · 세금계산서","model_id":"전자세금계산서","is_verified":false,"created_at":"2026-03-04 12:00:00"},)"
            R"({"id":-2,"file_name":"report.png","domain_type":"장부 · 문서","model_id":"폴더 감시","is_verified":false,"created_at":"2026-03-04 11:30:00"},)"
            R"({"id":2,"file_name":"REPORT-b.png","domain_type":"classification","model_id":"","is_verified":false,"created_at":"2026-03-04 11:00:00"},)"
            R"({"id":1,"file_name":"report_a.png","domain_type":"ocr","model_id":"paddle","is_verified":true,"created_at":"2026-03-04 10:00:00"}])");
}

TEST_F(HistoryList, RoutesGetAndDeleteByTheSignOfTheId) {
  EXPECT_EQ(**get_document_db(db_, 3), "{\"f\":\"영수증.jpg\"}");
  const std::string ledger = **get_document_db(db_, -1);
  // The list id -1 is record 1, and the record's own JSON shows the positive id. rfind with
  // position 0 tests for a prefix.
  EXPECT_EQ(ledger.rfind("{\n  \"id\": 1,\n  \"file_name\": \"x_y.pdf\",\n", 0), 0u) << ledger;
  // 0 belongs to neither table, and the smallest int64 has no positive counterpart, so negating it
  // would overflow.
  for (const std::int64_t missing : {std::int64_t{0}, std::int64_t{99}, std::int64_t{-99},
                                     std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(missing);
    auto r = get_document_db(db_, missing);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(delete_document_db(db_, missing));
  }
  // Document 2 and record 2 both exist, so counting both tables shows that just the record went.
  ASSERT_TRUE(delete_document_db(db_, -2));
  EXPECT_EQ(count(db_, "SELECT count(*) FROM records"), 1);
  EXPECT_EQ(count(db_, "SELECT count(*) FROM documents"), 3);
  ASSERT_TRUE(delete_document_db(db_, 2));
  EXPECT_EQ(count(db_, "SELECT count(*) FROM documents"), 2);
  EXPECT_EQ(count(db_, "SELECT count(*) FROM records"), 1);
}

TEST_F(HistoryList, ReportsRowsThatCannotBeRead) {
  // The byte 0xff can never occur in UTF-8; it stands at index 2, the position the error names.
  ASSERT_TRUE(db::insert_document(db_, "bad.bin", "ocr", "", false, "ok\xff"));
  auto bad = get_document_db(db_, 4);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid utf-8 sequence from index 2");

  // Two bytes are too few to hold encrypted content, while one byte added to a full blob gets past
  // the length check and fails on opening. The CAST is needed because || yields text in SQLite.
  run(db_, "UPDATE documents SET content_encrypted = x'0102' WHERE id = 1;"
           "UPDATE documents SET content_encrypted = CAST(content_encrypted || x'00' AS BLOB) WHERE id = 2;");
  EXPECT_EQ(get_document_db(db_, 1).error(), db::kBlobTooShort);
  EXPECT_EQ(get_document_db(db_, 2).error(), db::kKeyMismatch);
  // The list reads plain columns only: rows that cannot be opened are still listed.
  EXPECT_EQ(ids(""), (std::vector<std::int64_t>{4, 3, -1, -2, 2, 1}));

  run(db_, "UPDATE records SET content_encrypted = CAST(content_encrypted || x'00' AS BLOB) WHERE id = 1;");
  // A ledger row that cannot be read is left out of the list; the rest stay reachable.
  EXPECT_EQ(ids(""), (std::vector<std::int64_t>{4, 3, -2, 2, 1}));
  EXPECT_EQ(get_document_db(db_, -1).error(), db::kKeyMismatch);
  EXPECT_TRUE(get_document_db(db_, -2));
}

TEST(HistoryCommands, NeedAnOpenDatabaseAndAnswerJson) {
  testing::TestApp app;
  EXPECT_EQ(app.error("search_documents_db", {{"keyword", ""}}), db::kNoDatabase);
  EXPECT_EQ(app.error("get_document_db", {{"id", 1}}), db::kNoDatabase);
  EXPECT_EQ(app.error("delete_document_db", {{"id", -1}}), db::kNoDatabase);
  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
  app.value("save_result_to_db", {{"fileName", "a.png"}, {"domainType", "ocr"}, {"modelId", "m"},
                                   {"isVerified", false}, {"jsonContent", "{\"a\":1}"}});
  EXPECT_EQ(app.value("search_documents_db", {{"keyword", "a.png"}, {"limit", nullptr}}).size(), 1u);
  // The content comes back as a JSON string holding the text, not as a parsed object.
  EXPECT_EQ(app.value("get_document_db", {{"id", 1}}), Json("{\"a\":1}"));
  EXPECT_EQ(app.value("get_document_db", {{"id", -1}}), Json(nullptr));
  EXPECT_EQ(app.value("delete_document_db", {{"id", 1}}), Json(nullptr));
  EXPECT_EQ(app.value("search_documents_db", {{"keyword", ""}}), Json::array());
}

}  // namespace
}  // namespace velmora::ledger
