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

// The ledger at file, made when missing. One that is no regular file, no database, damaged (its
// quick check fails) or of a newer Norvane is set aside as "<file>.unusable-<time>" (its -wal and
// -shm with it, nothing deleted) and a new one made, with a warning naming both. A sound file
// that cannot be used for now (a full disk, a lock, a right) stays where it is; then, and when no
// ledger can be made there at all, one in memory stands in, also with a warning. Never raises.
// The thread that uses the ledger.
UsableLedger OpenUsableLedger(const std::string& file, const std::string& timeText);

}  // namespace norvane
