#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "processing/ledger/file_identity.h"
#include "processing/ledger/history_buckets.h"
#include "processing/ledger/schema_upgrade.h"
#include "processing/ledger/sqlite_db.h"
#include "processing/records/analysed_message.h"
#include "processing/records/run_counters.h"

namespace norvane {

enum class LedgerVerdict { Spam, Ham, Skipped, Failed };

// The verdict a row's verdict column names ("spam", "ham", "skipped", "failed"); a state of a
// failed scan's row the enum has no name for ("given up", "retry") reads as Skipped. Any thread.
LedgerVerdict VerdictNamed(const std::string& name);

// Failed scans in a row after which a message is given up on.
constexpr int kMaxFailedScans = 8;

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
  std::string path;
  std::string mailbox;                // of path (MailboxOf)
  std::string leftMailbox;            // of the file left, when there is one
  std::int64_t handledAtMs = 0;       // milliseconds since the epoch
  LedgerVerdict verdict = LedgerVerdict::Skipped;
  // A failure of a message sent in again by another one's verdict, not by its own turn: it does
  // not count towards the limit, so a classifier that keeps failing the same way gives up on none.
  bool repeatedFailure = false;
  std::string points;
  std::string result;
  std::string from, to, subject;
  std::string leftPath;               // where the copy the spam action made lies; empty without one
  std::string user{};                 // whose mail it was; empty: nobody's
};

// A row as the restore reads it: the entry, and the restore of its kept original once begun.
struct LedgerRow {
  std::int64_t id = 0;
  LedgerEntry entry;
  std::optional<FileIdentity> restored;  // the restored file (no ctime), written before it is named
  std::string restoredPath;
  std::optional<std::int64_t> restoredAtMs;  // set once the restore is complete
};

// One user's handled messages, by verdict.
struct UserCounts {
  std::string user;
  VerdictCounts counts;
};

// An analysed message from the ledger, for the recent-activity page.
struct LedgerActivity {
  std::int64_t handledAtMs = 0;
  AnalysedMessage message;
};

// The message ledger, norvane.db: every handled message by the identity of its file in its mailbox, the totals
// since the ledger was made, and the heartbeat (the time up to which every arrival was handled).
// A file is created with its schema on first use and brought up to the current one when older;
// WAL, so a crash loses at most the message in hand. Every call raises NorvaneError when SQLite
// fails. The thread that made it.
class Ledger {
 public:
  // file: a path, or ":memory:" for a ledger that lasts as long as the object.
  explicit Ledger(const std::string& file, LedgerAccess access = LedgerAccess::ReadWrite);

  // True when the file was handled in mailbox, or left there by Norvane, or given up on; a failed
  // scan waiting for a retry is not held.
  bool holds(const FileIdentity& file, const std::string& mailbox);
  // Records the message and adds delta to the totals, in one transaction. A message handled
  // before under the same identity after a failed scan keeps its row; its kMaxFailedScans-th
  // failure in a row leaves it given up on. Returns how many times in a row its scan has now failed (0
  // when this one did not fail).
  int record(const LedgerEntry& entry, const RunCounters& delta);
  // Records the message as record() does before its spam action changes the store, with what the
  // action will leave; the next record() of the same file completes that row (its result, what
  // it left) without counting it again.
  void claim(const LedgerEntry& entry, const RunCounters& delta);
  // The claims no record() completed: each spam action was cut off between its claim and its end.
  std::vector<LedgerRow> openClaims();
  // An open claim whose action changed nothing: its message is sent back for another scan (as by
  // sendBack()) and the totals lose what the claim counted.
  void releaseClaim(std::int64_t id);
  // Marks every message given up on for another try, its failures forgotten; returns how many.
  // Another process may call it while Norvane runs (norvane --retry).
  int sendBack();
  // The paths of the messages sent back, oldest first; they then wait for their retry as a failed
  // scan does.
  std::vector<std::string> takeRetries();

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
  // The messages handled from sinceMs until before untilMs per user (nobody's left out), the most
  // first, then by name.
  std::vector<UserCounts> users(std::int64_t sinceMs, std::int64_t untilMs);

  // Removes the rows handled before the time; returns how many went.
  int prune(std::int64_t handledBeforeMs);

  // The originals given back by a restore, since the ledger was made.
  std::int64_t restores();
  std::optional<LedgerRow> row(std::int64_t id);
  // The newest row that names path as the scanned file, Norvane's copy or the restored file.
  std::optional<LedgerRow> rowByPath(const std::string& path);
  // The newest spam row that names file as the copy its action made (claimed before it was named).
  std::optional<LedgerRow> rowOfCopy(const FileIdentity& file);
  // The spam rows handled from the time on, newest first.
  std::vector<LedgerRow> spamSince(std::int64_t handledFromMs);
  // A restore names its file: from now on the file is known as handled. False when the row is
  // gone or already restored.
  bool restoring(std::int64_t id, const std::string& path, const FileIdentity& restored);
  // The restore is complete, counted once; false when it was already.
  bool restored(std::int64_t id, const std::string& path, std::int64_t atMs);
  // For the rooms that keep their own statements on the same file (learning from moves).
  SqliteDb& db() { return db_; }

 private:
  struct Claimed {
    FileIdentity file;
    std::optional<FileIdentity> left;
    std::int64_t row;
  };

  bool createSchema();
  void rollback() noexcept;
  // Writes the row in one transaction with delta: into row when given, else a failed row of the
  // file, else a new one. Returns the row and the failures.
  std::pair<std::int64_t, std::int64_t> write(const LedgerEntry& entry, const RunCounters& delta,
                                              std::optional<std::int64_t> row);
  std::optional<std::int64_t> failedRow(const FileIdentity& file, const std::string& mailbox, std::int64_t& failures);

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
  SqliteStatement sendBack_;
  SqliteStatement retries_;
  SqliteStatement takeRetries_;
  std::optional<Claimed> claimed_;
  SqliteStatement history_;
  SqliteStatement row_;
  SqliteStatement rowByPath_;
  SqliteStatement rowOfCopy_;
  SqliteStatement openClaims_;
  SqliteStatement releaseClaim_;
  SqliteStatement handledSince_;
  SqliteStatement restoring_;
  SqliteStatement restored_;
  SqliteStatement countRestore_;
  SqliteStatement users_;
};

}  // namespace norvane
