/*
 * Opens history databases directly, without the command layer, and checks what a file holds
 * afterwards and when it is refused. The content key comes from a fingerprint, a machine secret
 * and a salt kept in the file's meta table, so the tests vary one of these and see whether opening
 * still succeeds. Older files are built by hand with the former table layout, then opened to see
 * them migrated or judged foreign. Results are read back with plain SQL and decrypted with the
 * opened database's key.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::db {
namespace {

namespace fs = std::filesystem;

const std::string kFingerprint(64, 'a');
const crypto::SecretBytes kSecret(std::string(32, 's'));

// Without arguments this gives the inputs that h.db is made with, so a test passes just the part
// that should differ.
KeyInputs keys(std::string fingerprint = kFingerprint, const crypto::SecretBytes& secret = kSecret) {
  return KeyInputs{std::move(fingerprint), secret};
}

// Rows of a one-column query, as text.
std::vector<std::string> column(HistoryDb& db, const char* sql) {
  auto stmt = db.connection().prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error();
  std::vector<std::string> out;
  while (true) {
    auto row = stmt->step();
    // A failed step ends the list just as the last row does, so callers compare the whole list or
    // check its size before using an element.
    if (!row || !*row) break;
    out.push_back(stmt->column_bytes(0));
  }
  return out;
}

// A file made by an older build: documents without model_id, one stored row.
void make_old_file(const fs::path& path, const crypto::SecretBytes& key, std::string_view salt) {
  // The caller picks key and salt separately: a key derived from this salt gives a file that
  // opens, an unrelated one gives a foreign file. No key_check row is written. A failed ASSERT
  // leaves just this helper, and the calling test goes on.
  auto conn = Connection::open(path.string(), 5000);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec(
      "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
      "CREATE TABLE documents (id INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL, "
      "domain_type TEXT NOT NULL, content_encrypted BLOB NOT NULL, created_at DATETIME DEFAULT "
      "CURRENT_TIMESTAMP, is_verified BOOLEAN DEFAULT 0);"));
  auto salt_row = conn->prepare("INSERT INTO meta (key, value) VALUES ('kdf_salt', ?1)");
  ASSERT_TRUE(salt_row && salt_row->bind_blob(1, salt) && salt_row->step());
  ASSERT_TRUE(salt_row->finish());
  auto row = conn->prepare("INSERT INTO documents (file_name, domain_type, content_encrypted) VALUES ('a.png', 'ocr', ?1)");
  ASSERT_TRUE(row && row->bind_blob(1, *encrypt_blob("{\"old\":1}", key)) && row->step());
  ASSERT_TRUE(row->finish());
  ASSERT_TRUE(conn->finish());
}

TEST(OpenHistoryDb, NewFileGetsTablesMigrationSaltAndCheckRow) {
  testing::TempDir dir;
  const std::string path = (dir / "h.db").string();
  auto db = open_history_db(path, keys());
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->path(), path);
  // Ordering by rowid gives the order of creation. SQLite adds sqlite_sequence by itself for
  // AUTOINCREMENT tables, so it is left out.
  EXPECT_EQ(column(*db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY rowid"),
            (std::vector<std::string>{"meta", "documents", "records"}));
  // The two columns the old layout lacks, model_id and batch_item, stand last, after is_verified.
  EXPECT_EQ(column(*db, "SELECT name FROM pragma_table_info('documents') ORDER BY cid"),
            (std::vector<std::string>{"id", "file_name", "domain_type", "content_encrypted", "created_at",
                                      "is_verified", "model_id", "batch_item"}));
  EXPECT_EQ(column(*db, "SELECT name FROM pragma_table_info('records') ORDER BY cid"),
            (std::vector<std::string>{"id", "content_encrypted", "created_at", "updated_at", "source_key",
                                      "source_file", "first_page", "last_page"}));
  EXPECT_EQ(column(*db, "SELECT key FROM meta ORDER BY key"), (std::vector<std::string>{"kdf_salt", "key_check"}));
  const auto salt = column(*db, "SELECT value FROM meta WHERE key = 'kdf_salt'");
  ASSERT_EQ(salt.size(), 1u);
  EXPECT_EQ(salt[0].size(), 16u);
  // SQLite types each value by how it was bound, so the length check above would also pass for a
  // salt stored as text.
  EXPECT_EQ(column(*db, "SELECT typeof(value) FROM meta WHERE key = 'kdf_salt'"), std::vector<std::string>{"blob"});
}

TEST(OpenHistoryDb, OldFileIsMigratedAndItsRowsReadEmptyModelId) {
  testing::TempDir dir;
  const std::string salt = "0123456789abcdef";
  // Derives the key independently of open_history_db, with default parameters and the same
  // fingerprint, salt and secret. The old row is sealed with it, so the open succeeds if both
  // derivations agree.
  auto key = crypto::argon2id(crypto::Argon2Params{}, kFingerprint, salt, kSecret.view());
  ASSERT_TRUE(key);
  make_old_file(dir / "old.db", *key, salt);
  auto db = open_history_db((dir / "old.db").string(), keys());
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(column(*db, "SELECT model_id FROM documents"), std::vector<std::string>{""});
  // The old file had the salt alone; opening it added the check row.
  EXPECT_EQ(column(*db, "SELECT key FROM meta ORDER BY key"), (std::vector<std::string>{"kdf_salt", "key_check"}));
}

TEST(OpenHistoryDb, ABatchItemIsStoredOnceWhateverTimesItComes) {
  testing::TempDir dir;
  auto db = open_history_db((dir / "h.db").string(), keys());
  ASSERT_TRUE(db);
  const auto added = [&](const char* key, const char* text) {
    auto r = insert_batch_document(*db, key, "a.png", "ocr", "m", text);
    EXPECT_TRUE(r) << r.error();
    // True means a row was stored, false that the key was there already. An error also gives
    // false, but the EXPECT above reports it.
    return r && *r;
  };
  EXPECT_TRUE(added("job-1:0", "{\"x\":1}"));
  EXPECT_FALSE(added("job-1:0", "{\"x\":2}"));
  EXPECT_TRUE(added("job-2:0", "{\"x\":3}"));
  // Results saved outside a batch have no key and never collide.
  ASSERT_TRUE(insert_document(*db, "a.png", "ocr", "m", false, "{\"x\":4}"));
  ASSERT_TRUE(insert_document(*db, "a.png", "ocr", "m", false, "{\"x\":4}"));
  std::vector<std::string> texts;
  for (const std::string& blob : column(*db, "SELECT content_encrypted FROM documents ORDER BY id")) {
    texts.push_back(*decrypt_blob(blob, db_content_key(*db)));
  }
  // The text with 2 is missing: a repeated key keeps the first content and does not overwrite it.
  EXPECT_EQ(texts, (std::vector<std::string>{"{\"x\":1}", "{\"x\":3}", "{\"x\":4}", "{\"x\":4}"}));
}

TEST(OpenHistoryDb, SameFileTwiceDerivesTheSameKey) {
  testing::TempDir dir;
  const std::string path = (dir / "h.db").string();
  auto first = open_history_db(path, keys());
  ASSERT_TRUE(first);
  auto id = insert_document(*first, "a.png", "ocr", "m", true, "{\"x\":1}");
  ASSERT_TRUE(id);
  // The first handle is still open here. The second must take the salt from the file, since a
  // fresh one would give another key and the row written through the first would not decrypt.
  auto second = open_history_db(path, keys());
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(db_content_key(*first) == db_content_key(*second));
  const auto blobs = column(*second, "SELECT content_encrypted FROM documents");
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(*decrypt_blob(blobs[0], db_content_key(*second)), "{\"x\":1}");
}

TEST(OpenHistoryDb, RefusesFilesItCannotOpenOrWhoseKeyDiffers) {
  testing::TempDir dir;
  const fs::path text_file = dir / "notes.txt";
  const std::string text(4096, 'x');
  ASSERT_TRUE(files::atomic_write(text_file, text));
  auto refused = open_history_db(text_file.string(), keys());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "DB 초기화 실패: file is not a database");
  EXPECT_EQ(*files::read_all(text_file), text);

  auto missing = open_history_db((dir / "no" / "such" / "h.db").string(), keys());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("DB 초기화 실패: ", 0), 0u);
  // A missing folder is an error and is not created on the way.
  EXPECT_FALSE(fs::exists(dir / "no"));

  // Four bytes are under Argon2's minimum salt length of eight, so derivation fails before the
  // row's unrelated key can be noticed, and the message is not kForeignKey.
  make_old_file(dir / "short_salt.db", crypto::SecretBytes(std::string(32, 'z')), "abcd");
  auto short_salt = open_history_db((dir / "short_salt.db").string(), keys());
  ASSERT_FALSE(short_salt);
  EXPECT_EQ(short_salt.error(), "키 유도 실패: Salt is too short");

  // Makes the file with the default inputs and closes it at once. It has no documents, so the
  // refusals below rest on its check row.
  ASSERT_TRUE(open_history_db((dir / "h.db").string(), keys()));
  struct Case {
    const char* name;
    KeyInputs inputs;
  };
  const Case cases[] = {
      {"other fingerprint", keys(std::string(64, 'b'))},
      {"other secret", keys(kFingerprint, crypto::SecretBytes(std::string(32, 't')))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open_history_db((dir / "h.db").string(), c.inputs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kForeignKey);
  }
  // An older file without a check row is judged by its newest stored row.
  const std::string salt = "0123456789abcdef";
  // The salt has a valid length this time, so derivation works and the row sealed with another key
  // is what gives the file away.
  make_old_file(dir / "foreign.db", crypto::SecretBytes(std::string(32, 'z')), salt);
  auto foreign = open_history_db((dir / "foreign.db").string(), keys());
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), kForeignKey);
}

TEST(MachineSecret, IsMadeOncePrivatelyAndRefusedAtAnotherLength) {
  testing::TempDir dir;
  const fs::path file = dir / "com.corlane.velmora" / "history.key";
  auto made = load_machine_secret(file);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->size(), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = load_machine_secret(file);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*made == *again);
  // One entry in the folder means that no temporary file was left beside the key.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // One byte short of 32: a key file of the wrong length is an error.
  ASSERT_TRUE(files::atomic_write(file, std::string(31, 'x')));
  auto refused = load_machine_secret(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("키 유도 실패: ", 0), 0u);
}

}  // namespace
}  // namespace velmora::db
