/*
 * Follows ledger records from saving to listing, searching and deleting, first through the store
 * functions on a database, then through the named commands of a test application. The store tests
 * open a database in a temporary directory and set the time by hand; the command tests must call
 * init_db first. Content is sealed in the records table, so tests that inspect or spoil it go
 * there by SQL. Ids start at 1 in a fresh database, so the expected ids depend on the order of the
 * saves.
 */
#include <gtest/gtest.h>

#include "db/db.hpp"
#include "ledger/ledger.hpp"
#include "support/fixed_clock.hpp"
#include "support/history_db.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "util/crypto.hpp"
#include "util/files.hpp"
#include "util/time.hpp"

namespace velmora::ledger {
namespace {

using json::Json;
using std::chrono::hours;

// Expected timestamps are formatted in local time down to the second, the same form the saved
// records carry.
std::string local(timeutil::SystemTime t) { return timeutil::format_local(t, "%Y-%m-%d %H:%M:%S"); }

// The JSON sealed inside row `id`.
std::string stored_json(db::HistoryDb& db, std::int64_t id) {
  auto stmt = db.connection().prepare("SELECT content_encrypted FROM records WHERE id = ?1");
  // The chain keeps the order the statement needs: prepared, then bound, then stepped, each only
  // if the one before worked. EXPECT is used because ASSERT returns without a value and would not
  // compile in a function returning a string.
  EXPECT_TRUE(stmt && stmt->bind_int64(1, id) && *stmt->step());
  return *db::decrypt_blob(stmt->column_bytes(0), db::db_content_key(db));
}

TEST(LedgerSource, NamesAFileOrAPageOfAPdfThatIsThere) {
  testing::TempDir dir;
  ASSERT_TRUE(files::atomic_write(dir / "a.pdf", "%PDF"));
  // A real file whose name looks like a page reference. It must be taken as the file itself, with
  // the digest of its own bytes and no page.
  ASSERT_TRUE(files::atomic_write(dir / "b#p2", "picture"));
  const std::string pdf_sha = crypto::sha256_hex("%PDF");
  struct Case {
    std::string path;
    std::optional<std::string> fingerprint;  // nullopt: nothing there
  };
  // A page suffix counts only with a number from 1 up, so "#p0", "#p" and "#px" name nothing. The
  // file before the suffix must exist, and a directory is no document.
  const Case cases[] = {
      {(dir / "a.pdf").string(), pdf_sha},
      {(dir / "a.pdf#p2").string(), pdf_sha + "#p2"},
      {(dir / "a.pdf#p12").string(), pdf_sha + "#p12"},
      {(dir / "b#p2").string(), crypto::sha256_hex("picture")},
      {(dir / "a.pdf#p0").string(), std::nullopt},
      {(dir / "a.pdf#p").string(), std::nullopt},
      {(dir / "a.pdf#px").string(), std::nullopt},
      {(dir / "gone.pdf#p1").string(), std::nullopt},
      {dir.path().string(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto found = source_document(c.path);
    ASSERT_EQ(found.has_value(), c.fingerprint.has_value());
    if (found) {
      // The fingerprint is the digest of the whole file, with "#p" and the number added for a
      // page. Pages 2 and 12 of one PDF therefore differ only in that ending. The assertion above
      // guarantees that an expected value is present here.
      EXPECT_EQ(source_fingerprint(found->file_sha256, found->page), *c.fingerprint);
    }
  }
}

TEST(LedgerStore, KeepsTheSourceOnlyAsAKeyedDigestAndFindsItAgain) {
  testing::TempDir dir;
  db::HistoryDb db = testing::open_test_db(dir / "h.db");
  testing::SetClock clock(testing::local_noon(2026, 3, 4));
  const std::string source = source_fingerprint(crypto::sha256_hex("photo"));
  LedgerRecord r;
  auto saved = save_record(db, r, clock, source);
  ASSERT_TRUE(saved);
  auto key = db.connection().prepare("SELECT source_key FROM records");
  ASSERT_TRUE(key && *key->step());
  // A plain SHA-256 in hex is also 64 characters long, so the length alone would not show that the
  // digest was changed; the next check does.
  EXPECT_EQ(key->column_bytes(0).size(), 64u);
  EXPECT_NE(key->column_bytes(0), source) << "not the file's own digest";
  // The first star unwraps the result of the query, the second the optional id. The record passed
  // in still has id 0, so it stands for a new document from the same photo.
  EXPECT_EQ(**find_duplicate(db, r, source), saved->id);
  EXPECT_FALSE(*find_duplicate(db, *saved, source)) << "a record is no duplicate of itself";
  // Page 1 of the same bytes is another source, and an empty source matches no row, so records
  // without a source do not collide with each other.
  EXPECT_FALSE(*find_duplicate(db, r, source_fingerprint(crypto::sha256_hex("photo"), 1)));
  EXPECT_FALSE(*find_duplicate(db, r, ""));
  // Saving the record again keeps its source.
  saved->memo = "확인";
  ASSERT_TRUE(save_record(db, *saved, clock));
  EXPECT_EQ(**find_duplicate(db, r, source), saved->id);
}

TEST(LedgerStore, InsertsUpdatesAndReinsertsAStaleId) {
  testing::TempDir dir;
  db::HistoryDb db = testing::open_test_db(dir / "h.db");
  const auto t0 = testing::local_noon(2026, 3, 4);
  testing::SetClock clock(t0);
  LedgerRecord r;
  r.fields.vendor = "가나상사";
  // An insert sets both timestamps from the clock, whatever the caller put there.
  r.created_at = "ignored";
  auto first = save_record(db, r, clock);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(first->created_at, local(t0));
  EXPECT_EQ(first->updated_at, local(t0));
  // The text is sealed before the row has an id, so a first save stores 0 although the returned
  // record says 1. The id inside the sealed text must not be relied on; after an update it does
  // hold 1, as checked below.
  EXPECT_NE(stored_json(db, 1).find(R"("id":0,)"), std::string::npos);

  clock.set(t0 + hours(1));
  LedgerRecord again = *first;
  again.memo = "고침";
  auto updated = save_record(db, again, clock);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->id, 1);
  EXPECT_EQ(updated->created_at, local(t0));
  EXPECT_EQ(updated->updated_at, local(t0 + hours(1)));
  EXPECT_NE(stored_json(db, 1).find(R"("id":1,)"), std::string::npos);

  LedgerRecord stale = *first;
  // No row has id 99, so the save inserts a new row with the next id instead of failing or keeping
  // 99.
  stale.id = 99;
  auto fresh = save_record(db, stale, clock);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->id, 2);

  auto listed = list_records(db);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  // The record inserted last comes first; updating record 1 does not move it ahead of record 2.
  EXPECT_EQ((*listed)[0].id, 2);
  EXPECT_EQ((*listed)[1].memo, "고침");
  EXPECT_EQ((*listed)[1].updated_at, local(t0 + hours(1)));
}

// A record as a client sends it, with id 0 asking for a new row. Keys left out take the reader's
// defaults.
Json record(std::string approval, std::int64_t id = 0) {
  return {{"id", id}, {"doc_type", "세금계산서"}, {"vendor", "가나"}, {"approval_no", std::move(approval)},
          {"warnings", {"page warning"}}, {"created_at", ""}, {"updated_at", ""}};
}

TEST(LedgerCommands, RefuseADuplicateApprovalNumberOnly) {
  testing::TestApp app;
  EXPECT_EQ(app.error("ledger_list", Json::object()), db::kNoDatabase);
  EXPECT_EQ(app.error("ledger_save", {{"record", record("")}}), db::kNoDatabase);
  EXPECT_EQ(app.error("ledger_delete", {{"id", 1}}), db::kNoDatabase);
  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
  EXPECT_EQ(app.value("ledger_list", Json::object()), Json::array());

  const Json saved = app.value("ledger_save", {{"record", record("20260101-1")}, {"sourcePath", nullptr}});
  EXPECT_EQ(saved["id"], 1);
  // The request carried seven keys; the reply is the complete record with all thirty.
  EXPECT_EQ(saved.size(), 30u);
  EXPECT_NE(saved["warnings"], Json({"page warning"}));  // the field checks' own messages

  EXPECT_EQ(app.error("ledger_save", {{"record", record("20260101-1")}}),
            "이미 장부에 있는 세금계산서입니다 (#1, 승인번호 20260101-1)");
  struct Case {
    const char* name;
    Json record;
  };
  // Approval numbers are compared exactly, so a trailing blank makes a different one. An empty
  // number is never a duplicate, and a record saved under its own id does not clash with itself.
  const Case accepted[] = {
      {"the same record again", record("20260101-1", 1)},
      {"a blank more", record("20260101-1 ")},
      {"other letter case", record("20260101-A")},
      {"no approval number", record("")},
      {"no approval number twice", record("")},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(app.call("ledger_save", {{"record", c.record}}).ok);
  }
  // The first save plus four of the accepted cases make five rows; the case with id 1 updated its
  // row.
  EXPECT_EQ(app.value("ledger_list", Json::object()).size(), 5u);
  EXPECT_EQ(app.error("ledger_save", {{"record", {{"vendor", nullptr}}}}),
            "invalid args `record` for command `ledger_save`: invalid type: null, expected a string");
}

TEST(LedgerCommands, DamagedRowsAreSkippedAndCountedAndTheRestStayUsable) {
  testing::TestApp app;
  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
  for (const char* approval : {"A-1", "A-2", "A-3", "A-4"}) {
    Json r = record(approval);
    // The shared word lets one search reach all four records, while the approval number singles
    // one out.
    r["vendor"] = std::string("상호 ") + approval;
    app.value("ledger_save", {{"record", r}});
  }
  EXPECT_EQ(app.value("ledger_damaged_count", Json::object()), 0);
  struct Damage {
    const char* name;
    std::int64_t id;
    const char* sql;
  };
  // The first statement keeps 40 bytes and adds a zero byte, so the value is still a blob but
  // cannot be opened; the cast is needed because joining with || yields text in SQLite. The second
  // changes the stored type itself.
  const Damage damages[] = {
      {"cut ciphertext", 2, "UPDATE records SET content_encrypted = CAST(substr(content_encrypted, 1, 40) || x'00' AS BLOB) WHERE id = ?"},
      {"text instead of bytes", 3, "UPDATE records SET content_encrypted = 'x' WHERE id = ?"},
  };
  {
    // The inner block ends the guard's hold on the history before the commands below need it.
    auto guard = db::lock_history(app.context().features.get<db::HistorySlot>());
    ASSERT_TRUE(guard);
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.name);
      auto stmt = guard->db().connection().prepare(d.sql);
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind_int64(1, d.id));
      ASSERT_TRUE(stmt->step());
    }
  }
  const Json listed = app.value("ledger_list", Json::object());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], 4);
  EXPECT_EQ(listed[1]["id"], 1);
  EXPECT_EQ(app.value("ledger_damaged_count", Json::object()), 2);

  const Json found = app.value("search_documents_db", {{"keyword", "상호"}, {"limit", nullptr}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(app.value("search_documents_db", {{"keyword", "A-2"}, {"limit", nullptr}}).size(), 0u);
  EXPECT_EQ(app.value("search_documents_db", {{"keyword", "A-4"}, {"limit", nullptr}}).size(), 1u);
  // Ledger records are fetched here by their negated id: -2 is the damaged row 2 and -1 the intact
  // row 1.
  EXPECT_EQ(app.error("get_document_db", {{"id", -2}}), db::kKeyMismatch) << "asked for by itself, it says why";
  EXPECT_FALSE(app.value("get_document_db", {{"id", -1}}).is_null());
  EXPECT_TRUE(app.call("ledger_save", {{"record", record("A-5")}}).ok) << "saving goes on";
  // The duplicate check must pass over the unreadable rows and still find row 4.
  EXPECT_EQ(app.error("ledger_save", {{"record", record("A-4")}}),
            "이미 장부에 있는 세금계산서입니다 (#4, 승인번호 A-4)");
  // A damaged row can be deleted without being read. Row 3 remains as the one damaged, and rows 1,
  // 4 and the new A-5 are listed.
  EXPECT_EQ(app.value("ledger_delete", {{"id", 2}}), Json(nullptr));
  EXPECT_EQ(app.value("ledger_damaged_count", Json::object()), 1);
  EXPECT_EQ(app.value("ledger_list", Json::object()).size(), 3u);
}

TEST(LedgerCommands, FilesEvidenceOnlyFromASourceThatExists) {
  testing::TestApp app;
  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
  const auto source = app.dir() / "scan.png";
  ASSERT_TRUE(files::atomic_write(source, "picture bytes"));
  Json r = record("");
  r["doc_date"] = "2026-02-03";
  // A source that is gone does not fail the save; the record is stored without evidence.
  const Json missing = app.value("ledger_save", {{"record", r}, {"sourcePath", (app.dir() / "gone.png").string()}});
  EXPECT_EQ(missing["evidence_path"], "");
  const Json filed = app.value("ledger_save", {{"record", r}, {"sourcePath", source.string()}});
  const std::string copy = filed["evidence_path"].get<std::string>();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(*files::read_all(copy), "picture bytes");
  r["evidence_path"] = "/kept/as/is.png";
  const auto other = app.dir() / "scan2.png";
  // Different bytes give this save a fingerprint of its own, so it cannot match the record filed
  // from scan.png. The source exists, yet the path already in the record wins.
  ASSERT_TRUE(files::atomic_write(other, "other picture bytes"));
  EXPECT_EQ(app.value("ledger_save", {{"record", r}, {"sourcePath", other.string()}})["evidence_path"],
            "/kept/as/is.png");
}

}  // namespace
}  // namespace velmora::ledger
