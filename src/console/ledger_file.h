#pragma once

#include <string>

namespace norvane {

// Why the home's ledger file must not be opened from the command line: it is missing, or it or
// its WAL files are not regular files (SQLite would open a FIFO and wait for ever). Empty when it
// may be opened. Cannot fail; any thread.
std::string LedgerFileProblem(const std::string& ledgerFile);

}  // namespace norvane
