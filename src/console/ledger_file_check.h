#pragma once

#include <string>

namespace norvane {

// Why the ledger file of a home must not be opened by a run that only looks on: there is none
// yet, or it or its WAL files are not regular files (SQLite would open a FIFO and wait for ever).
// Empty when it may be opened. Any thread.
std::string LedgerFileTrouble(const std::string& ledgerFile);

}  // namespace norvane
