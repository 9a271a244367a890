#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "processing/ledger/ledger.h"

namespace norvane {

// The text of norvane --stats: the totals since the ledger was made and those learned from users'
// moves, then the messages handled per local day for the days up to the one holding nowMs; with
// users, then the same days' messages per user, the most first. Raises NorvaneError when SQLite
// fails.
std::string StatsText(Ledger& ledger, int days, std::int64_t nowMs, bool users = false);


// Prints StatsText of the ledger file, opened read-only so that a running Norvane is not disturbed,
// on out; a ledger that cannot be read, or whose file or WAL files are not regular files (never
// opened then), is said on err and gives 1. Main thread.
int RunStats(const std::string& ledgerFile, int days, bool users, std::FILE* out, std::FILE* err);

}  // namespace norvane
