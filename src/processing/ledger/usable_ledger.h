#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "processing/ledger/ledger.h"

namespace norvane {

struct UsableLedger {
  std::unique_ptr<Ledger> ledger;
  std::string warning;  // what was done about a ledger that could not be used; empty when none
};

// The ledger at file, made when missing. One that is no regular file or cannot be opened, read or
// pass SQLite's quick check is set aside as "<file>.unusable-<time>" (its -wal and -shm with it,
// nothing deleted) and a new one made, with a warning naming both. Only when no ledger can be
// made there at all does one in memory stand in, also with a warning. Never raises. The thread
// that uses the ledger.
UsableLedger OpenUsableLedger(const std::string& file, const std::string& timeText);

}  // namespace norvane
