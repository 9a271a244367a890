/*
 * Wraps SQLite's C calls so that a failure to open, prepare, bind or step raises an exception.
 * Statements borrow the connection and report through its fail, which reads SQLite's last error
 * and so must run before another call replaces it. Values are bound first, then step runs the
 * statement, and columns are read while a row is ready.
 */
#include "processing/ledger/sqlite_db.h"

#include <sqlite3.h>

#include "tools/norvane_error.h"

namespace norvane {

SqliteDb::SqliteDb(const std::string& file, bool readOnly) {
  const int access = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int rc = ::sqlite3_open_v2(file.c_str(), &db_, access | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite hands out a handle even when opening fails, unless it lacks the memory for one; it is
    // closed here because a throwing constructor runs no destructor.
    const std::string text = db_ ? ::sqlite3_errmsg(db_) : ::sqlite3_errstr(rc);
    ::sqlite3_close(db_);
    throw NorvaneError("Unable to open " + file + ": " + text);
  }
}

SqliteDb::~SqliteDb() { ::sqlite3_close(db_); }

void SqliteDb::exec(const char* sql) {
  if (::sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

int SqliteDb::changes() const { return ::sqlite3_changes(db_); }

void SqliteDb::fail(std::string_view what) const {
  const std::string text = "Message ledger: " + std::string(what) + ": " + ::sqlite3_errmsg(db_);
  // The low byte is the primary code: 267 (SQLITE_CORRUPT_VTAB) gives 11, SQLITE_CORRUPT.
  const int code = ::sqlite3_errcode(db_) & 0xff;
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) throw LedgerDamaged(text);
  throw NorvaneError(text);
}

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql) : db_(db) {
  if (::sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) db.fail(sql);
}

SqliteStatement::~SqliteStatement() { ::sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  if (::sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.fail("bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  if (::sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    db_.fail("bind");
  return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
  if (::sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.fail("bind");
  return *this;
}

bool SqliteStatement::step() {
  const int rc = ::sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  // The reset leaves the failed step's error on the connection for fail to read; it also drops the
  // bindings, so each run binds anew.
  reset();
  if (rc != SQLITE_DONE) db_.fail(::sqlite3_sql(stmt_));
  return false;
}

void SqliteStatement::reset() {
  ::sqlite3_reset(stmt_);
  ::sqlite3_clear_bindings(stmt_);
}

std::int64_t SqliteStatement::integer(int column) const { return ::sqlite3_column_int64(stmt_, column); }

bool SqliteStatement::isNull(int column) const { return ::sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string SqliteStatement::text(int column) const {
  // Text comes before the byte count: fetching it may convert the value, which changes its length.
  const auto* data = reinterpret_cast<const char*>(::sqlite3_column_text(stmt_, column));
  return data ? std::string(data, static_cast<size_t>(::sqlite3_column_bytes(stmt_, column))) : std::string();
}

}  // namespace norvane
