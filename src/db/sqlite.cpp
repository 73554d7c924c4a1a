/*
 * Wraps SQLite connections and prepared statements in owning objects and turns result codes into
 * Result values. A Connection prepares Statements, which are bound, stepped and read, then
 * finalized by finish() or the destructor. Error texts come from the connection's latest error, so
 * they are fetched right after the failing call, before another call can replace them.
 */
#include "db/sqlite.hpp"

#include <filesystem>

#include "util/files.hpp"

namespace velmora::db {

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // With statements still unfinalized, close_v2 defers the real close until the last of them is
    // gone.
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

std::string sqlite_error_text(sqlite3* db) {
  if (sqlite3_errcode(db) == SQLITE_FULL) {
    const char* file = sqlite3_db_filename(db, "main");
    // The name is empty for an in-memory or temporary database; the text then names no folder.
    if (file != nullptr && *file != '\0') return files::disk_full_text(std::filesystem::path(file).parent_path());
    return std::string(files::kDiskFull);
  }
  return sqlite3_errmsg(db);
}

Result<Connection> Connection::open(const std::string& path, int busy_ms) {
  sqlite3* handle = nullptr;
  // NOMUTEX leaves out SQLite's own locking of the connection, so callers must keep two threads
  // from using it at once. With URI, a path beginning with "file:" is read as a URI.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // Takes ownership before the check, because SQLite usually hands back a handle even when opening
  // fails and it must be closed. The handle is null only when memory ran out, hence the text from
  // `rc`.
  Connection conn(handle);
  if (rc != SQLITE_OK) {
    return fail(handle != nullptr ? conn.error_text() : std::string(sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, busy_ms);
  return conn;
}

Result<void> Connection::exec(const char* sql) {
  // Runs each statement in the string in turn and stops at the first error, whereas prepare
  // compiles just the first one.
  if (sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error_text());
  return ok();
}

Result<Statement> Connection::prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_text());
  }
  return Statement(handle_, stmt);
}

Result<void> Connection::finish() {
  if (handle_ == nullptr) return ok();
  // Unlike the close_v2 of the destructor, this fails while statements are unfinalized; the handle
  // is then kept, so the connection stays usable.
  if (sqlite3_close(handle_) != SQLITE_OK) return fail(error_text());
  handle_ = nullptr;
  return ok();
}

Statement::~Statement() {
  if (handle_ != nullptr) sqlite3_finalize(handle_);
}

Result<void> Statement::check(int rc) {
  if (rc != SQLITE_OK) return fail(sqlite_error_text(db_));
  return ok();
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` need not outlive the call.
  return check(sqlite3_bind_text64(handle_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_blob(int index, std::string_view value) {
  // A zero-length blob still binds as a blob, never as NULL.
  static const char kEmpty = 0;
  const char* data = value.empty() ? &kEmpty : value.data();
  return check(sqlite3_bind_blob64(handle_, index, data, value.size(), SQLITE_TRANSIENT));
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(handle_, index, value));
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(handle_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error_text(db_));
}

std::string Statement::column_bytes(int col) const {
  // The pointer is valid only until the next step or finalize, so the bytes are copied out. NULL
  // and an empty blob both come back as an empty string.
  const void* data = sqlite3_column_blob(handle_, col);
  const int n = sqlite3_column_bytes(handle_, col);
  if (data == nullptr || n <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(n));
}

Result<void> Statement::finish() {
  if (handle_ == nullptr) return ok();
  // Finalize repeats the error of a failed last step, yet frees the statement regardless, so the
  // handle is cleared before the code is checked.
  const int rc = sqlite3_finalize(handle_);
  handle_ = nullptr;
  return check(rc);
}

}  // namespace velmora::db
