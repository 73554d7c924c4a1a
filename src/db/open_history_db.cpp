// Opening a history database: schema, migration, salt, the content key and its check against the
// file's rows. Nothing here touches the slot; the caller swaps the result in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "db/db.hpp"
#include "util/files.hpp"

namespace velmora::db {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr char kCheckText[] = "velmora history key check";

constexpr char kCreateTables[] =
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS documents ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL, domain_type TEXT NOT NULL, "
    "content_encrypted BLOB NOT NULL, created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "is_verified BOOLEAN DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS records ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, content_encrypted BLOB NOT NULL, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL);";

// Columns later versions added, put into older files when they are opened.
struct Column {
  const char* table;
  const char* name;
  const char* alter;
};
constexpr Column kAddedColumns[] = {
    {"documents", "model_id", "ALTER TABLE documents ADD COLUMN model_id TEXT DEFAULT ''"},
    // "{job id}:{item index}" of a batch job's result: a job stopped and resumed stores each item once.
    {"documents", "batch_item", "ALTER TABLE documents ADD COLUMN batch_item TEXT"},
    // The keyed digest of the file a ledger record was read from: the same file is entered once.
    {"records", "source_key", "ALTER TABLE records ADD COLUMN source_key TEXT"},
    // The keyed digest of the source file alone and the PDF pages the record covers: the pages of a
    // file share one evidence copy, and a page saved after the one before can go on its document.
    {"records", "source_file", "ALTER TABLE records ADD COLUMN source_file TEXT"},
    {"records", "first_page", "ALTER TABLE records ADD COLUMN first_page INTEGER"},
    {"records", "last_page", "ALTER TABLE records ADD COLUMN last_page INTEGER"},
};
constexpr char kCreateIndexes[] =
    "CREATE UNIQUE INDEX IF NOT EXISTS documents_batch_item ON documents (batch_item) WHERE batch_item IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS records_source_key ON records (source_key) WHERE source_key IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS records_source_file ON records (source_file) WHERE source_file IS NOT NULL;";

Error init_failed(const std::string& text) { return fail(fmt::format("DB 초기화 실패: {}", text)); }

// The one value of a single-column query, or nullopt when it gives no row.
Result<std::optional<std::string>> query_value(Connection& conn, const char* sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::move(stmt).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_bytes(0));
}

Result<void> add_column(Connection& conn, const Column& column) {
  auto stmt = conn.prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  if (!stmt) return std::move(stmt).take_error();
  for (auto bound : {stmt->bind_text(1, column.table), stmt->bind_text(2, column.name)}) {
    if (!bound) return bound;
  }
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (*row) return ok();
  return conn.exec(column.alter);
}

Result<void> put_meta(Connection& conn, const char* sql, std::string_view value) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = stmt->bind_blob(1, value); !bound) return bound;
  auto done = stmt->step();
  if (!done) return std::move(done).take_error();
  return ok();
}

Result<std::string> prepare_file(Connection& conn) {
  if (auto made = conn.exec(kCreateTables); !made) return std::move(made).take_error();
  for (const Column& c : kAddedColumns) {
    if (auto added = add_column(conn, c); !added) return std::move(added).take_error();
  }
  if (auto made = conn.exec(kCreateIndexes); !made) return std::move(made).take_error();
  auto salt = query_value(conn, "SELECT value FROM meta WHERE key = 'kdf_salt'");
  if (!salt) return std::move(salt).take_error();
  if (*salt) return std::move(**salt);
  std::string fresh = random_salt();
  if (auto stored = put_meta(conn, "INSERT INTO meta (key, value) VALUES ('kdf_salt', ?1)", fresh); !stored) {
    return std::move(stored).take_error();
  }
  return fresh;
}

// The key must open what the file already holds: the check row, or for older files without one
// the newest row of each table. A key that does not is refused rather than let new rows be sealed
// under a second key.
Result<bool> key_fits(Connection& conn, const crypto::SecretBytes& key) {
  auto check = query_value(conn, "SELECT value FROM meta WHERE key = 'key_check'");
  if (!check) return std::move(check).take_error();
  if (*check) {
    auto opened = decrypt_blob(**check, key);
    return opened.has_value() && *opened == kCheckText;
  }
  for (const char* sql : {"SELECT content_encrypted FROM documents ORDER BY id DESC LIMIT 1",
                          "SELECT content_encrypted FROM records ORDER BY id DESC LIMIT 1"}) {
    auto newest = query_value(conn, sql);
    if (!newest) return std::move(newest).take_error();
    if (*newest && !decrypt_blob(**newest, key)) return false;
  }
  // The check row is a help for later openings; a file that refuses it still opens.
  if (auto sealed = encrypt_blob(kCheckText, key)) {
    (void)put_meta(conn, "INSERT OR IGNORE INTO meta (key, value) VALUES ('key_check', ?1)", *sealed);
  }
  return true;
}

}  // namespace

Result<crypto::SecretBytes> load_machine_secret(const fs::path& key_file) {
  const auto refuse = [](std::string_view why) { return fail(fmt::format("키 유도 실패: {}", why)); };
  std::error_code ec;
  if (!fs::exists(key_file, ec)) {
    fs::create_directories(key_file.parent_path(), ec);
    // Written whole under a private temporary name, then linked into place: the link fails when
    // another start made the file first, and nobody ever sees a partial secret.
    const std::string tag = crypto::random_bytes(8);
    const fs::path temp =
        key_file.string() + fmt::format(".{}.tmp", crypto::to_hex(reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return refuse(fmt::format("{}: {}", temp.string(), files::errno_text(errno)));
    files::Fd owned(fd);
    crypto::SecretBytes secret(crypto::random_bytes(kMachineSecretSize));
    auto written = files::write_all_synced(fd, secret.view());
    if (written) written = owned.close();
    if (written && ::link(temp.c_str(), key_file.c_str()) != 0 && errno != EEXIST) {
      written = fail(files::errno_text(errno));
    }
    fs::remove(temp, ec);
    if (!written) return refuse(fmt::format("{}: {}", key_file.string(), written.error()));
  }
  auto bytes = files::read_all(key_file);
  if (!bytes) return refuse(fmt::format("{}: {}", key_file.string(), bytes.error()));
  crypto::SecretBytes secret(*bytes);
  std::fill(bytes->begin(), bytes->end(), '\0');
  if (secret.size() != kMachineSecretSize) {
    return refuse(fmt::format("{} 의 길이가 {}바이트가 아닙니다 ({}바이트)", key_file.string(),
                              kMachineSecretSize, secret.size()));
  }
  return secret;
}

Result<crypto::SecretBytes> machine_secret_for(const fs::path& key_file, std::string_view db_path) {
  std::error_code ec;
  const bool key_missing = !fs::exists(key_file, ec) && !ec;
  const fs::path db(db_path);
  const bool database_exists = fs::is_regular_file(db, ec) && fs::file_size(db, ec) > 0 && !ec;
  if (key_missing && database_exists) return fail(fmt::format(kKeyFileMissing, key_file.string()));
  return load_machine_secret(key_file);
}

Result<HistoryDb> open_history_db(std::string_view db_path, const KeyInputs& keys) {
  const std::string path(db_path);
  auto conn = Connection::open(path, kBusyTimeoutMs);
  if (!conn) return init_failed(conn.error());
  auto salt = prepare_file(*conn);
  if (!salt) return init_failed(salt.error());
  auto key = crypto::argon2id(crypto::Argon2Params{}, keys.fingerprint, *salt, keys.machine_secret.view());
  if (!key) return fail(fmt::format("키 유도 실패: {}", key.error()));
  auto fits = key_fits(*conn, *key);
  if (!fits) return init_failed(fits.error());
  if (!*fits) return fail(std::string(kForeignKey));
  return HistoryDb(std::move(*conn), path, std::move(*key));
}

}  // namespace velmora::db
