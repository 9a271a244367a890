#include "processing/ledger/ledger.h"

#include <array>

#include "tools/norvane_error.h"

namespace norvane {

namespace {
constexpr std::array<const char*, 4> kVerdictNames = {"spam", "ham", "skipped", "failed"};

const char* NameOf(LedgerVerdict verdict) { return kVerdictNames[static_cast<size_t>(verdict)]; }

// Binds device, inode, size and mtime from index on: what tells one file from another.
void BindFile(SqliteStatement& statement, int index, const FileIdentity& id) {
  statement.bind(index, id.device).bind(index + 1, id.inode).bind(index + 2, id.size).bind(index + 3, id.modifiedNs);
}

// The same and the ctime, as a row keeps them.
void BindIdentity(SqliteStatement& statement, int index, const FileIdentity& id) {
  BindFile(statement, index, id);
  statement.bind(index + 4, id.changedNs);
}

void BindLeft(SqliteStatement& statement, int index, const std::optional<FileIdentity>& left) {
  if (left) return BindIdentity(statement, index, *left);
  for (int i = 0; i < 5; ++i) statement.bindNull(index + i);
}

}  // namespace

RunCounters TotalsOf(LedgerVerdict verdict, bool spamIgnored) {
  RunCounters totals;
  totals.ProcessedCount = 1;
  switch (verdict) {
    case LedgerVerdict::Spam:
      totals.SpamCount = 1;
      totals.IgnoredCount = spamIgnored ? 1 : 0;
      break;
    case LedgerVerdict::Ham:
      totals.NonSpamCount = 1;
      break;
    case LedgerVerdict::Skipped:
    case LedgerVerdict::Failed:
      totals.SkippedCount = 1;
      break;
  }
  return totals;
}

namespace {

// Each version's step, oldest first; a new column or state is one more step, never an edit of these.
constexpr const char* kVersion1 = R"(
CREATE TABLE messages(
  id INTEGER PRIMARY KEY,
  device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL,
  path TEXT NOT NULL, handled INTEGER NOT NULL, verdict TEXT NOT NULL, points TEXT, result TEXT,
  sender TEXT, recipient TEXT, subject TEXT,
  left_device INTEGER, left_inode INTEGER, left_size INTEGER, left_mtime INTEGER, left_ctime INTEGER,
  failures INTEGER NOT NULL DEFAULT 0);
CREATE INDEX messages_file ON messages(inode, device);
CREATE INDEX messages_left ON messages(left_inode, left_device);
CREATE INDEX messages_handled ON messages(handled);
CREATE TABLE state(
  heartbeat INTEGER,
  processed INTEGER NOT NULL, skipped INTEGER NOT NULL, spam INTEGER NOT NULL, nonspam INTEGER NOT NULL,
  ignored INTEGER NOT NULL);
INSERT INTO state VALUES(NULL, 0, 0, 0, 0, 0);
)";
// Learning from moves: where Norvane left the file, and the class a user's move taught it (pending
// while learned_at is NULL), with the folder and name it was taught at, the number of the lesson
// (each move is one), and the totals learned.
constexpr const char* kVersion2 = R"(
ALTER TABLE messages ADD COLUMN left_path TEXT;
ALTER TABLE messages ADD COLUMN learned TEXT;
ALTER TABLE messages ADD COLUMN learned_folder TEXT;
ALTER TABLE messages ADD COLUMN learned_path TEXT;
ALTER TABLE messages ADD COLUMN learned_at INTEGER;
ALTER TABLE messages ADD COLUMN learn_failures INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN learn_seq INTEGER NOT NULL DEFAULT 0;
CREATE INDEX messages_learning ON messages(learned_at) WHERE learned IS NOT NULL AND learned_at IS NULL;
ALTER TABLE state ADD COLUMN learned_spam INTEGER NOT NULL DEFAULT 0;
ALTER TABLE state ADD COLUMN learned_ham INTEGER NOT NULL DEFAULT 0;
)";
constexpr std::array<const char*, 2> kSchemaSteps = {kVersion1, kVersion2};

// The identity columns the lookups compare: device, inode, size and mtime (a rename changes the ctime).
constexpr const char* kHolds =
    "SELECT 1 FROM messages WHERE inode = ?2 AND device = ?1 AND size = ?3 AND mtime = ?4 AND"
    " (verdict <> 'failed' OR failures >= ?5)"
    " UNION ALL SELECT 1 FROM messages WHERE left_inode = ?2 AND left_device = ?1 AND left_size = ?3 AND"
    " left_mtime = ?4 AND (verdict <> 'failed' OR failures >= ?5) LIMIT 1";
}  // namespace

SchemaSteps LedgerSchema() { return kSchemaSteps; }

Ledger::Ledger(const std::string& file, LedgerAccess access)
    : access_(access),
      db_(file, access == LedgerAccess::ReadOnly),
      holds_(db_, kHolds),
      failedRow_(db_,
                 "SELECT id, failures FROM messages WHERE inode = ?2 AND device = ?1 AND size = ?3 AND mtime = ?4 AND"
                 " verdict = 'failed' ORDER BY id DESC LIMIT 1"),
      insert_(db_,
              "INSERT INTO messages(device, inode, size, mtime, ctime, left_device, left_inode, left_size, left_mtime,"
              " left_ctime, path, handled, verdict, points, result, sender, recipient, subject, failures, left_path)"
              " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?21)"),
      update_(db_,
              "UPDATE messages SET device = ?1, inode = ?2, size = ?3, mtime = ?4, ctime = ?5, left_device = ?6,"
              " left_inode = ?7, left_size = ?8, left_mtime = ?9, left_ctime = ?10, path = ?11, handled = ?12,"
              " verdict = ?13, points = ?14, result = ?15, sender = ?16, recipient = ?17, subject = ?18,"
              " failures = ?19, left_path = ?21 WHERE id = ?20"),
      addTotals_(db_,
                 "UPDATE state SET processed = processed + ?1, skipped = skipped + ?2, spam = spam + ?3,"
                 " nonspam = nonspam + ?4, ignored = ignored + ?5"),
      totals_(db_, "SELECT processed, skipped, spam, nonspam, ignored FROM state"),
      recent_(db_,
              "SELECT handled, path, points, result, sender, recipient, subject FROM messages"
              " WHERE verdict IN ('spam', 'ham') ORDER BY handled DESC, id DESC LIMIT ?1"),
      heartbeat_(db_, "SELECT heartbeat FROM state"),
      setHeartbeat_(db_, "UPDATE state SET heartbeat = ?1"),
      prune_(db_, "DELETE FROM messages WHERE handled < ?1"),
      // Grouped by the local hour or day in SQL; the earliest time of a group names its step.
      history_(db_,
               "SELECT MIN(handled), verdict, COUNT(*) FROM messages WHERE handled >= ?1 AND handled < ?2"
               " GROUP BY strftime(?3, handled / 1000, 'unixepoch', 'localtime'), verdict"
               " UNION ALL SELECT MIN(learned_at), 'learned', COUNT(*) FROM messages"
               " WHERE learned_at >= ?1 AND learned_at < ?2"
               " GROUP BY strftime(?3, learned_at / 1000, 'unixepoch', 'localtime')") {}

bool Ledger::createSchema() {
  db_.exec("PRAGMA busy_timeout = 5000");
  if (access_ == LedgerAccess::ReadOnly) {
    if (SchemaVersion(db_) == 0) throw NorvaneError("Message ledger: the file holds none yet");
    return true;
  }
  // WAL with NORMAL sync: a commit survives the process being killed; only a power cut can
  // take the last few back, and those messages are then caught up again.
  db_.exec("PRAGMA journal_mode = WAL");
  db_.exec("PRAGMA synchronous = NORMAL");
  UpgradeSchema(db_, kSchemaSteps);
  return true;
}

bool Ledger::holds(const FileIdentity& file, int maxFailures) {
  BindFile(holds_, 1, file);
  holds_.bind(5, std::int64_t{maxFailures});
  const bool found = holds_.step();
  if (found) holds_.reset();
  return found;
}

std::optional<std::int64_t> Ledger::failedRow(const FileIdentity& file, std::int64_t& failures) {
  BindFile(failedRow_, 1, file);
  if (!failedRow_.step()) return std::nullopt;
  const std::int64_t id = failedRow_.integer(0);
  failures = failedRow_.integer(1);
  failedRow_.reset();
  return id;
}

int Ledger::record(const LedgerEntry& entry, const RunCounters& delta) {
  db_.exec("BEGIN IMMEDIATE");
  try {
    std::int64_t failures = 0;
    const std::optional<std::int64_t> row = failedRow(entry.handled, failures);
    failures = entry.verdict == LedgerVerdict::Failed ? failures + 1 : 0;
    SqliteStatement& write = row ? update_ : insert_;
    BindIdentity(write, 1, entry.handled);
    BindLeft(write, 6, entry.left);
    write.bind(11, entry.path)
        .bind(12, entry.handledAtMs)
        .bind(13, std::string_view(NameOf(entry.verdict)))
        .bind(14, entry.points)
        .bind(15, entry.result)
        .bind(16, entry.from)
        .bind(17, entry.to)
        .bind(18, entry.subject)
        .bind(19, failures);
    if (entry.left)
      write.bind(21, entry.leftPath);
    else
      write.bindNull(21);
    if (row) write.bind(20, *row);
    write.run();
    addTotals(delta);
    db_.exec("COMMIT");
    return static_cast<int>(failures);
  } catch (...) {
    db_.exec("ROLLBACK");
    throw;
  }
}

void Ledger::addTotals(const RunCounters& delta) {
  addTotals_.bind(1, delta.ProcessedCount)
      .bind(2, delta.SkippedCount)
      .bind(3, delta.SpamCount)
      .bind(4, delta.NonSpamCount)
      .bind(5, delta.IgnoredCount)
      .run();
}

RunCounters Ledger::totals() {
  RunCounters counters;
  if (totals_.step()) {
    counters.ProcessedCount = static_cast<int32_t>(totals_.integer(0));
    counters.SkippedCount = static_cast<int32_t>(totals_.integer(1));
    counters.SpamCount = static_cast<int32_t>(totals_.integer(2));
    counters.NonSpamCount = static_cast<int32_t>(totals_.integer(3));
    counters.IgnoredCount = static_cast<int32_t>(totals_.integer(4));
    totals_.reset();
  }
  return counters;
}

std::vector<LedgerActivity> Ledger::recent(int count) {
  std::vector<LedgerActivity> rows;
  recent_.bind(1, std::int64_t{count});
  while (recent_.step()) {
    rows.push_back({recent_.integer(0),
                    {recent_.text(1), recent_.text(2), recent_.text(3), recent_.text(4), recent_.text(5),
                     recent_.text(6)}});
  }
  return rows;
}

std::optional<std::int64_t> Ledger::heartbeatNs() {
  std::optional<std::int64_t> at;
  if (heartbeat_.step()) {
    if (!heartbeat_.isNull(0)) at = heartbeat_.integer(0);
    heartbeat_.reset();
  }
  return at;
}

void Ledger::setHeartbeatNs(std::int64_t at) { setHeartbeat_.bind(1, at).run(); }

std::vector<HistoryBucket> Ledger::history(HistoryStep step, int count, std::int64_t nowMs) {
  std::vector<HistoryBucket> buckets = EmptyBuckets(step, count, nowMs);
  if (buckets.empty()) return buckets;
  const std::int64_t end = NextBucketMs(step, buckets.back().startMs);
  history_.bind(1, buckets.front().startMs)
      .bind(2, end)
      .bind(3, std::string_view(step == HistoryStep::Hour ? "%Y-%m-%d %H" : "%Y-%m-%d"));
  while (history_.step()) {
    const std::int64_t start = BucketStartMs(step, history_.integer(0));
    for (HistoryBucket& bucket : buckets)
      if (bucket.startMs == start) bucket.counts.add(history_.text(1), history_.integer(2));
  }
  return buckets;
}

int Ledger::prune(std::int64_t handledBeforeMs) {
  prune_.bind(1, handledBeforeMs).run();
  return db_.changes();
}

}  // namespace norvane
