/*
 * Runs the database commands by name with JSON arguments, then looks behind them at the history
 * slot, the settings file, the key file and the stored rows. Error texts are compared whole, so
 * the Korean messages are part of the contract. Each test makes its own app, and a save needs a
 * successful init_db first, since without an open database it answers kNoDatabase.
 */
#include <gtest/gtest.h>

#include "command/settings.hpp"
#include "db/db.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora::db {
namespace {

namespace fs = std::filesystem;
using json::Json;

TEST(InitDbCommand, OpensSwapsAndWritesLastDbOnce) {
  testing::TestApp app;
  const std::string first = (app.dir() / "a.db").string();
  // Before the first init_db the path is a JSON null, not an empty string. Afterwards the
  // command's answer, get_system_info, the slot and last_db in the settings must agree on one
  // path.
  EXPECT_EQ(app.value("get_system_info", Json::object())["db_path"], Json(nullptr));
  EXPECT_EQ(app.value("init_db", {{"dbPath", first}}), Json(first));
  EXPECT_EQ(app.value("get_system_info", Json::object())["db_path"], Json(first));
  EXPECT_EQ(*open_db_path(app.context().features.get<db::HistorySlot>()), first);
  EXPECT_EQ(command::load_settings(app.context().paths).last_db, first);
  EXPECT_TRUE(fs::exists(app.dir() / "com.corlane.velmora" / "history.key"));

  // The same path again leaves the settings file as it is.
  const fs::path settings = *command::settings_path(app.context().paths);
  const std::string before = *files::read_all(settings);
  // Equal bytes alone would not show a rewrite with the same content, so the write time is held
  // too.
  const auto stamp = fs::last_write_time(settings);
  EXPECT_EQ(app.value("init_db", {{"dbPath", first}}), Json(first));
  EXPECT_EQ(*files::read_all(settings), before);
  EXPECT_EQ(fs::last_write_time(settings), stamp);

  // A refused file keeps the open database; a settings file that cannot be read is not replaced.
  ASSERT_TRUE(files::atomic_write(app.dir() / "notes.txt", "plain text, no database"));
  EXPECT_EQ(app.error("init_db", {{"dbPath", (app.dir() / "notes.txt").string()}}),
            "DB 초기화 실패: file is not a database");
  EXPECT_EQ(*open_db_path(app.context().features.get<db::HistorySlot>()), first);
  // Opening b.db must succeed even though its path cannot be recorded: the slot moves on and the
  // broken settings stay byte for byte.
  ASSERT_TRUE(files::atomic_write(settings, "{broken"));
  const std::string second = (app.dir() / "b.db").string();
  EXPECT_EQ(app.value("init_db", {{"dbPath", second}}), Json(second));
  EXPECT_EQ(*open_db_path(app.context().features.get<db::HistorySlot>()), second);
  EXPECT_EQ(*files::read_all(settings), "{broken");
}

TEST(InitDbCommand, ALostKeyFileIsNamedAndNotReplacedUntilANewDatabaseIsMade) {
  testing::TestApp app;
  const fs::path key = app.dir() / "com.corlane.velmora" / "history.key";
  const std::string old_db = (app.dir() / "old.db").string();
  app.value("init_db", {{"dbPath", old_db}});
  // One stored row, so that the search after the key is put back can show the old content is still
  // there.
  app.value("save_result_to_db", {{"fileName", "a.png"}, {"domainType", "ocr"}, {"modelId", "m"},
                                   {"isVerified", false}, {"jsonContent", "{}"}});
  const std::string saved_key = *files::read_all(key);
  fs::remove(key);

  const std::string missing = "키 파일이 없어 이 DB 를 열 수 없습니다: " + key.string() +
                              " 가 없습니다. 이 DB 는 그 키 파일로만 열리니, 백업해 둔 history.key 를 그 자리에 "
                              "되돌려 놓으세요";
  // Two attempts, because a key written during the first refusal would let the second find a key
  // file and answer something else.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(app.error("init_db", {{"dbPath", old_db}}), missing);
    EXPECT_FALSE(fs::exists(key)) << "no key is made for a database that has one already";
  }

  // The backup put back opens it again.
  ASSERT_TRUE(files::atomic_write(key, saved_key));
  EXPECT_EQ(app.value("init_db", {{"dbPath", old_db}}), Json(old_db));
  EXPECT_EQ(app.value("search_documents_db", {{"keyword", ""}}).size(), 1u);

  // Without it, a new database gets a new key.
  fs::remove(key);
  const std::string new_db = (app.dir() / "new.db").string();
  EXPECT_EQ(app.value("init_db", {{"dbPath", new_db}}), Json(new_db));
  EXPECT_TRUE(fs::exists(key));
  // A key file exists again but holds another secret, so the old database now fails as foreign and
  // no longer as missing its key.
  EXPECT_EQ(app.error("init_db", {{"dbPath", old_db}}), kForeignKey);
}

TEST(SaveResultToDbCommand, StoresSealedRowsWithTheirPlainColumns) {
  testing::TestApp app;
  const Json args = {{"fileName", "영수증.png"}, {"domainType", "ocr"}, {"modelId", ""},
                     {"isVerified", false}, {"jsonContent", "{\"result_type\":\"ocr\"}"}};
  EXPECT_EQ(app.error("save_result_to_db", args), kNoDatabase);
  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
  EXPECT_EQ(app.value("save_result_to_db", args), Json(1));
  Json verified = args;
  verified["isVerified"] = true;
  verified["modelId"] = "paddle";
  EXPECT_EQ(app.value("save_result_to_db", verified), Json(2));

  // The guard lives to the end of the test, so the statement and the content key both come from
  // the locked database; the command calls are done by then.
  auto guard = lock_history(app.context().features.get<db::HistorySlot>());
  ASSERT_TRUE(guard);
  auto stmt = guard->db().connection().prepare(
      "SELECT file_name, domain_type, model_id, is_verified, content_encrypted FROM documents ORDER BY id");
  ASSERT_TRUE(stmt);
  // In id order: the empty modelId is stored as empty text, and false and true come back as 0 and
  // 1.
  const std::pair<std::string, std::int64_t> expected[] = {{"", 0}, {"paddle", 1}};
  for (const auto& [model, flag] : expected) {
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->column_bytes(0), "영수증.png");
    EXPECT_EQ(stmt->column_bytes(1), "ocr");
    EXPECT_EQ(stmt->column_bytes(2), model);
    EXPECT_EQ(stmt->column_int64(3), flag);
    EXPECT_EQ(*decrypt_blob(stmt->column_bytes(4), db_content_key(guard->db())), "{\"result_type\":\"ocr\"}");
  }
}

}  // namespace
}  // namespace velmora::db
