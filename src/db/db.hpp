#pragma once
// The history database: one SQLite file whose rows hold AES-256-GCM blobs under a content key
// derived with Argon2id from this computer's fingerprint, a machine secret kept in the user's data
// folder and a salt stored in the file. Every user reaches the open database only through the
// `HistorySlot` and holds its lock around its store operations; the operations lock nothing.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "util/crypto.hpp"
#include "util/result.hpp"

namespace velmora::db {

inline constexpr std::string_view kNoDatabase =
    "DB 가 연결되지 않았습니다. 이력 화면에서 DB 를 열어주세요.";
inline constexpr std::string_view kBlobTooShort = "암호화 데이터가 너무 짧습니다";
inline constexpr std::string_view kKeyMismatch = "복호화 실패: 키가 일치하지 않습니다";
inline constexpr std::string_view kForeignKey =
    "키 유도 실패: 이 PC 의 키로 만든 DB 가 아닙니다 (다른 PC 에서 만들었거나 PC 이름·키 파일이 "
    "바뀌었습니다)";
// A database that exists while the key file it was sealed under is gone: a new key would never
// open it, so none is made; the user puts the backup back.
inline constexpr std::string_view kKeyFileMissing =
    "키 파일이 없어 이 DB 를 열 수 없습니다: {} 가 없습니다. 이 DB 는 그 키 파일로만 열리니, 백업해 둔 "
    "history.key 를 그 자리에 되돌려 놓으세요";
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kMachineSecretSize = 32;

// The open database: its connection, the path text it was opened with, and the content key.
class HistoryDb {
 public:
  HistoryDb(Connection conn, std::string path, crypto::SecretBytes key)
      : conn_(std::move(conn)), path_(std::move(path)), key_(std::move(key)) {}

  Connection& connection() { return conn_; }
  const std::string& path() const { return path_; }
  const crypto::SecretBytes& key() const { return key_; }

 private:
  Connection conn_;
  std::string path_;
  crypto::SecretBytes key_;
};

// The history-database slot of the application state: empty until the first init_db.
struct HistorySlot {
  std::mutex mutex;
  std::optional<HistoryDb> db;
};

// The slot's lock with the open database in it; taken by every user of the database.
class HistoryGuard {
 public:
  HistoryDb& db() { return *db_; }

 private:
  friend Result<HistoryGuard> lock_history(HistorySlot& slot);
  HistoryGuard(std::unique_lock<std::mutex> lock, HistoryDb& db) : lock_(std::move(lock)), db_(&db) {}
  std::unique_lock<std::mutex> lock_;
  HistoryDb* db_;
};

// Takes the slot's lock; kNoDatabase when no database is open (the lock is then released).
Result<HistoryGuard> lock_history(HistorySlot& slot);

// The path of the open database, read under the slot's lock; nullopt when none is open.
std::optional<std::string> open_db_path(HistorySlot& slot);

// What the content key is derived from besides the file's salt.
struct KeyInputs {
  std::string fingerprint;             // machine_fingerprint: 64 lowercase hex digits
  crypto::SecretBytes machine_secret;  // the 32 bytes of the machine secret file
};

// The machine secret: read from `key_file`, or made once (32 random bytes, mode 0600, created
// exclusively so two starts never make two). A file of another length fails "키 유도 실패: {}".
Result<crypto::SecretBytes> load_machine_secret(const std::filesystem::path& key_file);

// The machine secret for opening `db_path`: made only when the database is new too (no file, or an
// empty one). An existing database whose key file is missing is refused with kKeyFileMissing naming
// the key file, and no key is written.
Result<crypto::SecretBytes> machine_secret_for(const std::filesystem::path& key_file, std::string_view db_path);

// Opens or creates the file, creates and migrates its tables, reads or makes its salt, derives the
// key and checks it against the file's rows. Fails "DB 초기화 실패: {}" or "키 유도 실패: {}".
Result<HistoryDb> open_history_db(std::string_view db_path, const KeyInputs& keys);

// Replaces what the slot holds (closing that connection) under its lock.
void install_history_db(HistorySlot& slot, HistoryDb db);

// nonce (12) | ciphertext | tag (16).
Result<std::string> encrypt_blob(std::string_view plaintext, const crypto::SecretBytes& key);
// kBlobTooShort or kKeyMismatch on failure.
Result<std::string> decrypt_blob(std::string_view blob, const crypto::SecretBytes& key);
// A decryption failure as a row error of a query: the text unchanged.
Error decrypt_error_to_sql(std::string text);
crypto::SecretBytes db_content_key(const HistoryDb& db);
std::string random_salt();

// Stores one result (its JSON text sealed as given); the new row id or SQLite's text.
Result<std::int64_t> insert_document(HistoryDb& db, std::string_view file_name, std::string_view domain_type,
                                     std::string_view model_id, bool verified, std::string_view json_text);
// Stores one result of a batch job under its item key ("{job id}:{index}"), unless a row has that
// key already; true when a row was added.
Result<bool> insert_batch_document(HistoryDb& db, std::string_view batch_item, std::string_view file_name,
                                   std::string_view domain_type, std::string_view model_id, std::string_view json_text);
// Remove one row of `records` or `documents`; an id that no row has is no error.
Result<void> delete_record(HistoryDb& db, std::int64_t id);
Result<void> delete_document(HistoryDb& db, std::int64_t id);

}  // namespace velmora::db
