#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "processing/ledger/file_identity.h"
#include "processing/ledger/history_buckets.h"
#include "processing/ledger/schema_upgrade.h"
#include "processing/ledger/sqlite_db.h"
#include "processing/records/analysed_message.h"
#include "processing/records/run_counters.h"

namespace norvane {

enum class LedgerVerdict { Spam, Ham, Skipped, Failed };

// What one handled message adds to the totals: one processed and one of spam, ham or skipped (a
// failed scan is skipped); spam that the spam action left as it was also counts as ignored.
RunCounters TotalsOf(LedgerVerdict verdict, bool spamIgnored);

// ReadOnly: for looking on from another process, also while Norvane writes; the file must exist.
enum class LedgerAccess { ReadWrite, ReadOnly };

// The ledger's schema, one step per version (see UpgradeSchema). Cannot fail; any thread.
SchemaSteps LedgerSchema();

// One handled message as the ledger keeps it.
struct LedgerEntry {
  FileIdentity handled;               // the file that was scanned
  std::optional<FileIdentity> left;   // the file Norvane left in its place or moved; none when deleted
  std::string leftPath;               // and its path
  std::string path;
  std::int64_t handledAtMs = 0;       // milliseconds since the epoch
  LedgerVerdict verdict = LedgerVerdict::Skipped;
  std::string points;
  std::string result;
  std::string from, to, subject;
};

// An analysed message from the ledger, for the recent-activity page.
struct LedgerActivity {
  std::int64_t handledAtMs = 0;
  AnalysedMessage message;
};

// The message ledger, norvane.db: every handled message by the identity of its file, the totals
// since the ledger was made, and the heartbeat (the time up to which every arrival was handled).
// A file is created with its schema on first use and brought up to the current one when older;
// WAL, so a crash loses at most the message in hand. Every call raises NorvaneError when SQLite
// fails. The thread that made it.
class Ledger {
 public:
  // file: a path, or ":memory:" for a ledger that lasts as long as the object.
  explicit Ledger(const std::string& file, LedgerAccess access = LedgerAccess::ReadWrite);

  // True when the file was handled, or left by Norvane; a failed scan counts only once it
  // failed maxFailures times.
  bool holds(const FileIdentity& file, int maxFailures);
  // Records the message and adds delta to the totals, in one transaction. A message handled
  // before under the same identity after a failed scan keeps its row. Returns how many times
  // in a row its scan has now failed (0 when this one did not fail).
  int record(const LedgerEntry& entry, const RunCounters& delta);

  // Adds delta to the totals alone (a message gone before its turn has no identity to keep).
  void addTotals(const RunCounters& delta);
  RunCounters totals();
  // The newest analysed (spam or ham) messages, newest first.
  std::vector<LedgerActivity> recent(int count);

  std::optional<std::int64_t> heartbeatNs();
  void setHeartbeatNs(std::int64_t at);
  // The messages handled in the count steps up to the one holding nowMs, by verdict, and the
  // lessons learned in each, oldest first.
  std::vector<HistoryBucket> history(HistoryStep step, int count, std::int64_t nowMs);

  // Removes the rows handled before the time; returns how many went.
  int prune(std::int64_t handledBeforeMs);

  // For the rooms that keep their own statements on the same file (learning from moves).
  SqliteDb& db() { return db_; }

 private:
  bool createSchema();
  std::optional<std::int64_t> failedRow(const FileIdentity& file, std::int64_t& failures);

  const LedgerAccess access_;
  SqliteDb db_;
  bool schemaReady_ = createSchema();  // before any statement is prepared
  SqliteStatement holds_;
  SqliteStatement failedRow_;
  SqliteStatement insert_;
  SqliteStatement update_;
  SqliteStatement addTotals_;
  SqliteStatement totals_;
  SqliteStatement recent_;
  SqliteStatement heartbeat_;
  SqliteStatement setHeartbeat_;
  SqliteStatement prune_;
  SqliteStatement history_;
};

}  // namespace norvane
