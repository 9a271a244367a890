#pragma once

// Gives a kept original back: the byte-identical message with its owner, group, mode and mtime
// in the folder it was scanned in (a Maildir's new/), under its own name or a free one beside it,
// never over a file; in the nearest folder above (for Maildirs: the nearest Maildir's new/) when
// that folder is gone. Every folder is reached beneath the watched directory (MoveDir for a moved
// copy) with no link on the way. Norvane's marked or moved copy goes only while it is the file the
// ledger knows. The running Norvane never scans the restored file: its identity and path are in the
// ledger row before it gets its name, and the run asks the ledger before it queues a file. A
// restore cut short is finished by the next one of the same message.

#include <cstdint>
#include <string>

#include "processing/ledger/ledger.h"
#include "processing/originals/originals_store.h"
#include "settings/ini_rec.h"

namespace norvane {

// The kept original of a ledger row's scanned file.
inline OriginalKey KeptKey(const FileIdentity& scanned) {
  return {scanned.device, scanned.inode, scanned.size, scanned.modifiedNs};
}

// Whether the row's message was changed or removed by its spam action (and not restored yet): a
// message left as it was, or whose name held another file by the action's turn, has nothing to
// give back. Whether its original is kept is the store's to say.
inline bool ActedOn(const LedgerRow& row) {
  return !row.restoredAtMs && (!row.entry.left || !row.entry.leftPath.empty());
}

struct RestoreResult {
  bool done = false;  // restored now, or before
  std::string text;   // what the administrator reads
};

// Restores the message that which names: a ledger row's id, or a path it had (scanned, Norvane's
// copy, restored). Raises NorvaneError when the ledger fails. Any thread; file calls and the ledger.
RestoreResult RestoreOriginal(Ledger& ledger, const OriginalsStore& originals, const TIniRec& settings,
                              const std::string& which, std::int64_t nowMs);

}  // namespace norvane
