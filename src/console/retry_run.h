#pragma once

#include <cstdio>
#include <string>

namespace norvane {

// norvane --retry: every message the ledger file holds as given up on is sent back for another
// try, its failures forgotten. A running Norvane takes them at its next heartbeat, else the next
// start does. Says how many on out; a ledger that cannot be written (or is no regular file, never
// opened then) is said on err and gives 1. A ledger that another connection holds is waited for.
// Main thread.
int RunRetry(const std::string& ledgerFile, std::FILE* out, std::FILE* err);

}  // namespace norvane
