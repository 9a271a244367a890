#include "processing/ledger/ledger.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <utility>

#include "tools/norvane_error.h"

namespace norvane {

namespace {
// In the order of LedgerVerdict, whose value is the index. The names are stored in the rows, and
// the SQL here and VerdictCounts::add compare against them, so changing one would strand existing
// rows.
constexpr std::array<const char*, 4> kVerdictNames = {"spam", "ham", "skipped", "failed"};

const char* NameOf(LedgerVerdict verdict) { return kVerdictNames[static_cast<size_t>(verdict)]; }

// A failed scan's row waits for a retry ('failed'), is left after too many ('given up'), or was
// sent back by the administrator or a mended classifier and waits to be queued ('retry').
constexpr const char* kGivenUp = "given up";

// Binds device, inode, size and mtime from index on: what tells one file from another.
void BindFile(SqliteStatement& statement, int index, const FileIdentity& id) {
  statement.bind(index, id.device).bind(index + 1, id.inode).bind(index + 2, id.size).bind(index + 3, id.modifiedNs);
}

// The same and the ctime, as a row keeps them.
void BindIdentity(SqliteStatement& statement, int index, const FileIdentity& id) {
  BindFile(statement, index, id);
  statement.bind(index + 4, id.changedNs);
}

// Fills five parameters in either case. With no file left behind they become NULL, which no
// equality test matches, so holds can then find the row by its scanned file alone.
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
    // A failed scan counts as skipped in the totals; only its row tells the two apart.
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
// Where Norvane's copy lies, and the restore of a kept original: the restored file's identity and
// path are written before the file gets its name, so a running Norvane never scans it.
constexpr const char* kRestores = R"(
ALTER TABLE messages ADD COLUMN left_path TEXT;
ALTER TABLE messages ADD COLUMN restored INTEGER;
ALTER TABLE messages ADD COLUMN restored_path TEXT;
ALTER TABLE messages ADD COLUMN restored_device INTEGER;
ALTER TABLE messages ADD COLUMN restored_inode INTEGER;
ALTER TABLE messages ADD COLUMN restored_size INTEGER;
ALTER TABLE messages ADD COLUMN restored_mtime INTEGER;
CREATE INDEX messages_restored ON messages(restored_inode, restored_device);
ALTER TABLE state ADD COLUMN restores INTEGER NOT NULL DEFAULT 0;
)";

// Whose mail each message was, by UserFromPath; NULL for nobody's.
constexpr const char* kUserColumn = R"(
ALTER TABLE messages ADD COLUMN user TEXT;
CREATE INDEX messages_user ON messages(user, handled);
)";

// A message is one name in one mailbox: the links of one delivery in other mailboxes are other
// recipients' messages. Rows written before know no mailbox and match any.
constexpr const char* kMailboxes = R"(
ALTER TABLE messages ADD COLUMN mailbox TEXT;
ALTER TABLE messages ADD COLUMN left_mailbox TEXT;
)";

// A scan that failed without a verdict was once taken as a skip and is caught by its text; the
// failure limit becomes a state of its own that a start, a mended classifier or --retry undoes.
constexpr const char* kGivenUpState = R"(
UPDATE messages SET verdict = 'given up' WHERE verdict = 'failed' AND failures >= 8;
UPDATE messages SET verdict = 'given up' WHERE verdict = 'skipped' AND result IN (
  'SpamAssassin output has no complete header block.', 'SpamAssassin output has no X-Spam-Status line.',
  'No SpamAssassin output file found.', 'Message still in use; skipped.', 'Stopped before the scan.');
)";

// Learning from moves: the class a user's move taught the message (pending while learned_at is
// NULL), with the folder and name it was taught at, the number of the lesson (each move is one),
// and the totals learned.
constexpr const char* kLessons = R"(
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
// The claims an action left open are looked for after every walk of the store: few rows among all.
constexpr const char* kOpenClaims = R"(
CREATE INDEX messages_open_claims ON messages(id) WHERE verdict = 'spam' AND result = '';
)";
constexpr std::array<const char*, 7> kSchemaSteps = {kVersion1,     kRestores, kUserColumn, kMailboxes,
                                                  kGivenUpState, kLessons,  kOpenClaims};

constexpr const char* kRowColumns =
    "id, device, inode, size, mtime, ctime, left_device, left_inode, left_size, left_mtime, left_ctime, path,"
    " handled, verdict, points, result, sender, recipient, subject, left_path, restored, restored_path,"
    " restored_device, restored_inode, restored_size, restored_mtime, user";

std::string Rows(const char* where) { return std::string("SELECT ") + kRowColumns + " FROM messages WHERE " + where; }

// The identity columns the lookups compare: device, inode, size and mtime (a rename changes the ctime).
constexpr const char* kHolds =
    "SELECT 1 FROM messages WHERE inode = ?2 AND device = ?1 AND size = ?3 AND mtime = ?4 AND"
    " (mailbox IS NULL OR mailbox = ?5) AND verdict NOT IN ('failed', 'retry')"
    " UNION ALL SELECT 1 FROM messages WHERE left_inode = ?2 AND left_device = ?1 AND left_size = ?3 AND"
    " left_mtime = ?4 AND (left_mailbox IS NULL OR left_mailbox = ?5) AND verdict NOT IN ('failed', 'retry')"
    " UNION ALL SELECT 1 FROM messages WHERE restored_inode = ?2 AND restored_device = ?1 AND restored_size = ?3 AND"
    " restored_mtime = ?4 LIMIT 1";
}  // namespace

LedgerVerdict VerdictNamed(const std::string& name) {
  for (size_t i = 0; i < kVerdictNames.size(); ++i)
    if (name == kVerdictNames[i]) return static_cast<LedgerVerdict>(i);
  return LedgerVerdict::Skipped;
}

SchemaSteps LedgerSchema() { return kSchemaSteps; }

Ledger::Ledger(const std::string& file, LedgerAccess access)
    : access_(access),
      db_(file, access == LedgerAccess::ReadOnly),
      holds_(db_, kHolds),
      failedRow_(db_,
                 "SELECT id, failures FROM messages WHERE inode = ?2 AND device = ?1 AND size = ?3 AND mtime = ?4 AND"
                 " (mailbox IS NULL OR mailbox = ?5) AND verdict IN ('failed', 'given up', 'retry') ORDER BY id DESC LIMIT 1"),
      insert_(db_,
              "INSERT INTO messages(device, inode, size, mtime, ctime, left_device, left_inode, left_size, left_mtime,"
              " left_ctime, path, handled, verdict, points, result, sender, recipient, subject, failures, left_path,"
              " user, mailbox, left_mailbox) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,"
              " ?16, ?17, ?18, ?19, ?21, ?22, ?23, ?24)"),
      update_(db_,
              "UPDATE messages SET device = ?1, inode = ?2, size = ?3, mtime = ?4, ctime = ?5, left_device = ?6,"
              " left_inode = ?7, left_size = ?8, left_mtime = ?9, left_ctime = ?10, path = ?11, handled = ?12,"
              " verdict = ?13, points = ?14, result = ?15, sender = ?16, recipient = ?17, subject = ?18,"
              " failures = ?19, left_path = ?21, user = ?22, mailbox = ?23, left_mailbox = ?24 WHERE id = ?20"),
      addTotals_(db_,
                 "UPDATE state SET processed = processed + ?1, skipped = skipped + ?2, spam = spam + ?3,"
                 " nonspam = nonspam + ?4, ignored = ignored + ?5"),
      totals_(db_, "SELECT processed, skipped, spam, nonspam, ignored, restores FROM state"),
      recent_(db_,
              "SELECT handled, path, points, result, sender, recipient, subject, user FROM messages"
              " WHERE verdict IN ('spam', 'ham') ORDER BY handled DESC, id DESC LIMIT ?1"),
      heartbeat_(db_, "SELECT heartbeat FROM state"),
      setHeartbeat_(db_, "UPDATE state SET heartbeat = ?1"),
      prune_(db_, "DELETE FROM messages WHERE handled < ?1"),
      sendBack_(db_, "UPDATE messages SET verdict = 'retry', failures = 0 WHERE verdict = 'given up'"),
      retries_(db_, "SELECT path FROM messages WHERE verdict = 'retry' ORDER BY id"),
      takeRetries_(db_, "UPDATE messages SET verdict = 'failed' WHERE verdict = 'retry'"),
      // Grouped by the local hour or day in SQL; the earliest time of a group names its step.
      history_(db_,
               "SELECT MIN(handled), verdict, COUNT(*) FROM messages WHERE handled >= ?1 AND handled < ?2"
               " GROUP BY strftime(?3, handled / 1000, 'unixepoch', 'localtime'), verdict"
               " UNION ALL SELECT MIN(learned_at), 'learned', COUNT(*) FROM messages"
               " WHERE learned_at >= ?1 AND learned_at < ?2"
               " GROUP BY strftime(?3, learned_at / 1000, 'unixepoch', 'localtime')"),
      row_(db_, Rows("id = ?1").c_str()),
      rowByPath_(db_, Rows("path = ?1 OR left_path = ?1 OR restored_path = ?1 ORDER BY id DESC LIMIT 1").c_str()),
      rowOfCopy_(db_, Rows("left_inode = ?2 AND left_device = ?1 AND left_size = ?3 AND left_mtime = ?4 AND"
                           " verdict = 'spam' ORDER BY id DESC LIMIT 1")
                          .c_str()),
      // A claim has no result yet: every action's record() gives it one.
      openClaims_(db_, Rows("verdict = 'spam' AND result = '' ORDER BY id").c_str()),
      releaseClaim_(db_, "UPDATE messages SET verdict = 'retry', failures = 0 WHERE id = ?1 AND verdict = 'spam' AND"
                         " result = ''"),
      handledSince_(db_, Rows("handled >= ?1 AND verdict = 'spam' ORDER BY handled DESC, id DESC").c_str()),
      restoring_(db_,
                 "UPDATE messages SET restored_path = ?2, restored_device = ?3, restored_inode = ?4,"
                 " restored_size = ?5, restored_mtime = ?6 WHERE id = ?1 AND restored IS NULL"),
      restored_(db_, "UPDATE messages SET restored = ?2, restored_path = ?3 WHERE id = ?1 AND restored IS NULL"),
      countRestore_(db_, "UPDATE state SET restores = restores + 1"),
      users_(db_,
             "SELECT user, verdict, COUNT(*) FROM messages WHERE user IS NOT NULL AND handled >= ?1 AND handled < ?2"
             " GROUP BY user, verdict ORDER BY user") {}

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
  // Pages overwritten behind SQLite's back would fail later, in the middle of a run.
  SqliteStatement check(db_, "PRAGMA quick_check");
  const std::string verdict = check.step() ? check.text(0) : std::string("no answer");
  check.reset();
  if (verdict != "ok") throw LedgerDamaged("Message ledger: damaged: " + verdict);
  UpgradeSchema(db_, kSchemaSteps);
  return true;
}

bool Ledger::holds(const FileIdentity& file, const std::string& mailbox) {
  BindFile(holds_, 1, file);
  holds_.bind(5, mailbox);
  const bool found = holds_.step();
  if (found) holds_.reset();
  return found;
}

std::optional<std::int64_t> Ledger::failedRow(const FileIdentity& file, const std::string& mailbox,
                                              std::int64_t& failures) {
  BindFile(failedRow_, 1, file);
  failedRow_.bind(5, mailbox);
  if (!failedRow_.step()) return std::nullopt;
  const std::int64_t id = failedRow_.integer(0);
  failures = failedRow_.integer(1);
  failedRow_.reset();
  return id;
}

int Ledger::record(const LedgerEntry& entry, const RunCounters& delta) {
  const std::optional<Claimed> claimed = std::exchange(claimed_, std::nullopt);
  if (!claimed || !claimed->file.sameFile(entry.handled))
    return static_cast<int>(write(entry, delta, std::nullopt).second);
  // A copy no longer found where the action left it (its folder renamed meanwhile) is still ours.
  LedgerEntry completed = entry;
  if (!completed.left) completed.left = claimed->left;
  return static_cast<int>(write(completed, {}, claimed->row).second);
}

void Ledger::claim(const LedgerEntry& entry, const RunCounters& delta) {
  claimed_.reset();
  claimed_ = Claimed{entry.handled, entry.left, write(entry, delta, std::nullopt).first};
}

std::pair<std::int64_t, std::int64_t> Ledger::write(const LedgerEntry& entry, const RunCounters& delta,
                                                    std::optional<std::int64_t> row) {
  db_.exec("BEGIN IMMEDIATE");
  try {
    std::int64_t failures = 0;
    if (!row) row = failedRow(entry.handled, entry.mailbox, failures);
    const bool failed = entry.verdict == LedgerVerdict::Failed;
    if (failed && !(entry.repeatedFailure && failures > 0)) ++failures;
    if (!failed) failures = 0;
    const bool givenUp = failed && failures >= kMaxFailedScans;
    SqliteStatement& statement = row ? update_ : insert_;
    BindIdentity(statement, 1, entry.handled);
    BindLeft(statement, 6, entry.left);
    statement.bind(11, entry.path)
        .bind(12, entry.handledAtMs)
        .bind(13, std::string_view(givenUp ? kGivenUp : NameOf(entry.verdict)))
        .bind(14, entry.points)
        .bind(15, entry.result)
        .bind(16, entry.from)
        .bind(17, entry.to)
        .bind(18, entry.subject)
        .bind(19, failures)
        .bind(23, entry.mailbox);
    // Unknown while the copy is claimed and has no name yet: NULL matches the copy's mailbox, any.
    if (entry.left && !entry.leftMailbox.empty())
      statement.bind(24, entry.leftMailbox);
    else
      statement.bindNull(24);
    if (row) statement.bind(20, *row);
    if (entry.left && !entry.leftPath.empty()) {
      statement.bind(21, entry.leftPath);
    } else {
      statement.bindNull(21);
    }
    if (entry.user.empty())
      statement.bindNull(22);
    else
      statement.bind(22, entry.user);
    statement.run();
    const std::int64_t written = row ? *row : sqlite3_last_insert_rowid(db_.handle());
    addTotals(delta);
    db_.exec("COMMIT");
    return {written, failures};
  } catch (...) {
    rollback();
    throw;
  }
}

// A failed statement may have ended the transaction itself (a full disk, an I/O error): a
// ROLLBACK then would raise its own error and hide the one that counts.
void Ledger::rollback() noexcept {
  if (sqlite3_get_autocommit(db_.handle())) return;
  try {
    db_.exec("ROLLBACK");
  } catch (...) {
  }
}

int Ledger::sendBack() {
  sendBack_.run();
  return db_.changes();
}

std::vector<std::string> Ledger::takeRetries() {
  db_.exec("BEGIN IMMEDIATE");
  try {
    std::vector<std::string> paths;
    while (retries_.step()) paths.push_back(retries_.text(0));
    if (!paths.empty()) takeRetries_.run();
    db_.exec("COMMIT");
    return paths;
  } catch (...) {
    rollback();
    throw;
  }
}

// Inside record this joins the open transaction; called alone, it commits by itself. The update
// needs no WHERE, as the schema puts a single row in state.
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
    counters.ProcessedCount = totals_.integer(0);
    counters.SkippedCount = totals_.integer(1);
    counters.SpamCount = totals_.integer(2);
    counters.NonSpamCount = totals_.integer(3);
    counters.IgnoredCount = totals_.integer(4);
    totals_.reset();
  }
  return counters;
}

std::int64_t Ledger::restores() {
  std::int64_t count = 0;
  if (totals_.step()) {
    count = totals_.integer(5);
    totals_.reset();
  }
  return count;
}

namespace {
std::optional<FileIdentity> IdentityAt(SqliteStatement& statement, int column, bool withChange) {
  if (statement.isNull(column)) return std::nullopt;
  return FileIdentity{statement.integer(column), statement.integer(column + 1), statement.integer(column + 2),
                      statement.integer(column + 3), withChange ? statement.integer(column + 4) : 0};
}

// A row as kRowColumns lists it.
LedgerRow RowFrom(SqliteStatement& statement) {
  LedgerRow row;
  row.id = statement.integer(0);
  row.entry.handled = *IdentityAt(statement, 1, true);
  row.entry.left = IdentityAt(statement, 6, true);
  row.entry.path = statement.text(11);
  row.entry.handledAtMs = statement.integer(12);
  row.entry.verdict = VerdictNamed(statement.text(13));
  row.entry.points = statement.text(14);
  row.entry.result = statement.text(15);
  row.entry.from = statement.text(16);
  row.entry.to = statement.text(17);
  row.entry.subject = statement.text(18);
  row.entry.leftPath = statement.text(19);
  if (!statement.isNull(20)) row.restoredAtMs = statement.integer(20);
  row.restoredPath = statement.text(21);
  row.restored = IdentityAt(statement, 22, false);
  row.entry.user = statement.text(26);
  return row;
}

std::optional<LedgerRow> OneRow(SqliteStatement& statement) {
  if (!statement.step()) return std::nullopt;
  LedgerRow row = RowFrom(statement);
  statement.reset();
  return row;
}
}  // namespace

std::optional<LedgerRow> Ledger::row(std::int64_t id) {
  row_.bind(1, id);
  return OneRow(row_);
}

std::optional<LedgerRow> Ledger::rowByPath(const std::string& path) {
  rowByPath_.bind(1, path);
  return OneRow(rowByPath_);
}

std::optional<LedgerRow> Ledger::rowOfCopy(const FileIdentity& file) {
  BindFile(rowOfCopy_, 1, file);
  return OneRow(rowOfCopy_);
}

std::vector<LedgerRow> Ledger::openClaims() {
  std::vector<LedgerRow> rows;
  while (openClaims_.step()) rows.push_back(RowFrom(openClaims_));
  return rows;
}

void Ledger::releaseClaim(std::int64_t id) {
  db_.exec("BEGIN IMMEDIATE");
  try {
    releaseClaim_.bind(1, id).run();
    if (db_.changes() > 0) addTotals(RunCounters{} - TotalsOf(LedgerVerdict::Spam, false));
    db_.exec("COMMIT");
  } catch (...) {
    rollback();
    throw;
  }
}

std::vector<LedgerRow> Ledger::spamSince(std::int64_t handledFromMs) {
  std::vector<LedgerRow> rows;
  handledSince_.bind(1, handledFromMs);
  while (handledSince_.step()) rows.push_back(RowFrom(handledSince_));
  return rows;
}

bool Ledger::restoring(std::int64_t id, const std::string& path, const FileIdentity& restored) {
  restoring_.bind(1, id).bind(2, path);
  BindFile(restoring_, 3, restored);
  restoring_.run();
  return db_.changes() == 1;
}

bool Ledger::restored(std::int64_t id, const std::string& path, std::int64_t atMs) {
  db_.exec("BEGIN IMMEDIATE");
  try {
    restored_.bind(1, id).bind(2, atMs).bind(3, path).run();
    const bool first = db_.changes() == 1;
    if (first) countRestore_.run();
    db_.exec("COMMIT");
    return first;
  } catch (...) {
    db_.exec("ROLLBACK");
    throw;
  }
}

std::vector<LedgerActivity> Ledger::recent(int count) {
  std::vector<LedgerActivity> rows;
  recent_.bind(1, std::int64_t{count});
  while (recent_.step()) {
    rows.push_back({recent_.integer(0),
                    {recent_.text(1), recent_.text(2), recent_.text(3), recent_.text(4), recent_.text(5),
                     recent_.text(6), recent_.text(7)}});
  }
  return rows;
}

std::optional<std::int64_t> Ledger::heartbeatNs() {
  std::optional<std::int64_t> at;
  if (heartbeat_.step()) {
    // NULL until a heartbeat is first set; integer would read that as 0, a real time.
    if (!heartbeat_.isNull(0)) at = heartbeat_.integer(0);
    heartbeat_.reset();
  }
  return at;
}

void Ledger::setHeartbeatNs(std::int64_t at) { setHeartbeat_.bind(1, at).run(); }

// SQL groups the rows by local hour or day and verdict, and each group is added to the bucket that
// holds its earliest message. Spam handled at 13:05 and 13:40 comes back as one row with 13:05 and
// a count of 2, and BucketStartMs turns 13:05 into 13:00, the start of its bucket.
std::vector<HistoryBucket> Ledger::history(HistoryStep step, int count, std::int64_t nowMs) {
  std::vector<HistoryBucket> buckets = EmptyBuckets(step, count, nowMs);
  // front and back below need at least one bucket.
  if (buckets.empty()) return buckets;
  // The end is exclusive: a message handled exactly then belongs to the next step.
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

// A row handled exactly at the given time stays. Once a file's rows are gone, holds no longer
// knows it.
int Ledger::prune(std::int64_t handledBeforeMs) {
  prune_.bind(1, handledBeforeMs).run();
  // Must directly follow the delete, as the connection reports its latest change only.
  return db_.changes();
}

std::vector<UserCounts> Ledger::users(std::int64_t sinceMs, std::int64_t untilMs) {
  std::vector<UserCounts> users;
  users_.bind(1, sinceMs).bind(2, untilMs);
  while (users_.step()) {
    const std::string user(users_.text(0));
    if (users.empty() || users.back().user != user) users.push_back({user, {}});
    users.back().counts.add(users_.text(1), users_.integer(2));
  }
  std::stable_sort(users.begin(), users.end(),
                   [](const UserCounts& a, const UserCounts& b) { return a.counts.total() > b.counts.total(); });
  return users;
}

}  // namespace norvane
