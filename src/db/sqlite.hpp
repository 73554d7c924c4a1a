#pragma once
// Move-only owners of an SQLite connection and a prepared statement. Statements are constant texts
// with bound parameters; nothing from outside ever becomes part of an SQL text.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::db {

class Statement;

// The database's last error: SQLite's own text, or a full disk said as such with the database's
// folder (files::disk_full_text).
std::string sqlite_error_text(sqlite3* db);

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  Connection(Connection&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes an abandoned connection; use finish() where a failed close matters.
  ~Connection();

  // Read-write, created when missing, URI names, no SQLite mutex (the caller serialises), extended
  // result codes, busy timeout `busy_ms`. Fails with SQLite's text.
  static Result<Connection> open(const std::string& path, int busy_ms);

  // Runs a batch of constant statements.
  Result<void> exec(const char* sql);
  Result<Statement> prepare(const char* sql);
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }
  // Rows the last INSERT, UPDATE or DELETE changed.
  std::int64_t changes() const { return sqlite3_changes64(handle_); }
  std::string error_text() const { return sqlite_error_text(handle_); }
  Result<void> finish();

 private:
  sqlite3* handle_ = nullptr;
};

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* handle) : db_(db), handle_(handle) {}
  Statement(Statement&& other) noexcept : db_(other.db_), handle_(other.handle_) { other.handle_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters count from 1, as in the SQL text.
  Result<void> bind_text(int index, std::string_view value);
  Result<void> bind_blob(int index, std::string_view value);
  Result<void> bind_int64(int index, std::int64_t value);
  // True when a row is ready, false when the statement is done.
  Result<bool> step();

  int column_type(int col) const { return sqlite3_column_type(handle_, col); }
  std::int64_t column_int64(int col) const { return sqlite3_column_int64(handle_, col); }
  // Text or blob bytes of a column; empty for NULL.
  std::string column_bytes(int col) const;

  Result<void> finish();

 private:
  Result<void> check(int rc);
  sqlite3* db_;
  sqlite3_stmt* handle_;
};

}  // namespace velmora::db
