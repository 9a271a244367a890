/*
 * Reads a file's schema version from user_version and runs the steps it lacks in order, one
 * transaction each, so an interrupted upgrade resumes where it stopped.
 */
#include "processing/ledger/schema_upgrade.h"

#include <string>

#include "tools/norvane_error.h"

namespace norvane {

std::int64_t SchemaVersion(SqliteDb& db) {
  SqliteStatement version(db, "PRAGMA user_version");
  version.step();
  const std::int64_t found = version.integer(0);
  version.reset();
  return found;
}

void UpgradeSchema(SqliteDb& db, SchemaSteps steps) {
  const auto known = static_cast<std::int64_t>(steps.size());
  const std::int64_t found = SchemaVersion(db);
  if (found > known)
    throw LedgerDamaged("Message ledger: written by a newer Norvane (schema " + std::to_string(found) + ")");
  for (std::int64_t version = found; version < known; ++version) {
    // Takes the write lock at once; a lock held elsewhere raises here, outside the try, with no
    // transaction to roll back.
    db.exec("BEGIN IMMEDIATE");
    try {
      db.exec(steps[static_cast<size_t>(version)]);
      db.exec(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
      db.exec("COMMIT");
    } catch (...) {
      db.exec("ROLLBACK");
      throw;
    }
  }
}

}  // namespace norvane
