#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tools/norvane_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace norvane {

// The file holds no ledger this Norvane can use (damaged, not a database, of a newer Norvane), as
// against a place that fails for now (a full disk, a lock, a right): that file may be set aside.
class LedgerDamaged : public NorvaneError {
 public:
  using NorvaneError::NorvaneError;
};

// One SQLite connection, closed with the object. Every failure raises NorvaneError with
// SQLite's own text (LedgerDamaged for a damaged file or one that is no database). The thread that made it.
class SqliteDb {
 public:
  // readOnly: the file must exist and is never written; else it is created when missing.
  explicit SqliteDb(const std::string& file, bool readOnly = false);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void exec(const char* sql);
  int changes() const;  // rows the last statement changed
  sqlite3* handle() const { return db_; }
  [[noreturn]] void fail(std::string_view what) const;

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, reset after each use. Binding starts at 1, columns at 0.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDb& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bindNull(int index);
  // true while a row is ready; false once done (the statement is then reset).
  bool step();
  void run() { while (step()) {} }
  void reset();  // after a step that left rows unread

  std::int64_t integer(int column) const;
  bool isNull(int column) const;
  std::string text(int column) const;

 private:
  SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace norvane
