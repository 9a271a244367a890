#pragma once

#include <cstdint>
#include <span>

#include "processing/ledger/sqlite_db.h"

namespace norvane {

// The steps of a schema, oldest first: steps[i] is the SQL that takes a file from version i to
// version i + 1 (the first one makes the tables). A file records its version in user_version.
using SchemaSteps = std::span<const char* const>;

// The version a file's user_version records (0: the file holds no schema yet).
std::int64_t SchemaVersion(SqliteDb& db);

// Brings the file to steps.size(), running each step it lacks in a transaction of its own that
// also sets the version it reaches: a step that fails is undone whole and the file stays at the
// last version reached. Raises NorvaneError "Message ledger: written by a newer Norvane (schema N)"
// when the file is newer than the steps know (nothing is changed), or with SQLite's text when a
// step fails. The thread that made db.
void UpgradeSchema(SqliteDb& db, SchemaSteps steps);

}  // namespace norvane
