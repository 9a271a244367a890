#pragma once

// What the ledger costs per message, measured alone: the lookup at queueing plus the record of
// the verdict, on a fresh ledger file.

#include <QElapsedTimer>
#include <string>

#include "processing/ledger/ledger.h"

namespace norvane::bench {

// Seconds per message over messages lookups and records in a ledger made at file.
inline double LedgerSecondsPerMessage(const std::string& file, int messages) {
  Ledger ledger(file);
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < messages; ++i) {
    const FileIdentity identity{1, i, 1000, i, i};
    ledger.holds(identity, "/store");
    LedgerEntry entry;
    entry.handled = identity;
    entry.left = identity;
    entry.path = "/store/m" + std::to_string(i) + ".msg";
    entry.mailbox = entry.leftMailbox = "/store";
    entry.handledAtMs = i;
    entry.verdict = LedgerVerdict::Ham;
    entry.result = "Non spam message.";
    ledger.record(entry, {1, 0, 0, 1, 0});
  }
  return timer.nsecsElapsed() / 1e9 / messages;
}

}  // namespace norvane::bench
