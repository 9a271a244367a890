#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "processing/book/catch_up_walk.h"
#include "processing/book/retry_schedule.h"
#include "processing/ledger/ledger.h"
#include "processing/originals/originals_store.h"
#include "processing/mark/own_mark.h"
#include "processing/records/analysed_message.h"
#include "processing/records/debug_log.h"
#include "processing/records/run_counters.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"
#include "tools/clock.h"

namespace norvane {

// One handled queue entry as the pump hands it to the book.
struct HandledMessage {
  std::string path;
  std::optional<FileIdentity> scanned;  // the file when its scan began; none when it was gone by its turn
  std::string nowAt;                    // the file of Norvane's own the spam action left (marked or moved); else empty
  LedgerVerdict verdict = LedgerVerdict::Skipped;
  std::string result;
  std::optional<AnalysedMessage> analysed;
  RunCounters raised;                   // the counters this message raised
  bool leftIsOurs = false;              // nowAt is the copy the spam action made (marked or moved)
  std::string user{};                   // whose mail it was scanned as; empty: nobody's
};

// The message book: what Norvane knows of the messages it handled, kept in the ledger (norvane.db)
// so that each message is scanned once. It tells whether a file was handled already, records each
// handled message with the totals, moves the heartbeat on, catches up what arrived while nothing
// watched, prunes rows older than HistoryDays and the kept originals (by KeepOriginals, never
// longer than HistoryDays, and by KeepOriginalsMB, at start and hourly) and schedules the retries
// of failed scans. It hears
// from the engine through its calls and answers through its signals only.
// A ledger that cannot be used is set aside for a new one (or, where none can be made, replaced by
// one in memory), said as a warning at start; one that cannot be written is a warning. The
// heartbeat is also kept in norvane.state: the catch-up at start begins at the older of the two. The constructor, holds(), storedTotals() and recent() raise
// NorvaneError when the ledger cannot be read. Main thread (the catch-up walk has a thread of its own).
class MessageBook final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxFailures = RetrySchedule::kMaxFailures;

  // Opens the ledger of paths. The very first start has nothing to catch up: an old store is
  // not scanned again.
  MessageBook(const TIniRec& settings, const RuntimePaths& paths, const Clock& clock, const DebugLog& debug,
              QObject* parent = nullptr);
  ~MessageBook() override;

  // The watcher started: the heartbeat runs, what a spam action cut off by a kill left is resolved
  // (whatever CatchUp says) and what arrived meanwhile is caught up. sendBack: the messages given
  // up on are tried again (the first start, a classifier whose settings changed).
  void start(bool sendBack);
  // The watcher stopped: a last heartbeat (pumpSettled as for beat()), no catch-up goes on.
  void stop(bool pumpSettled);
  // Walks the watched tree for messages changed since the heartbeat (CatchUp set, started only);
  // found() hands over what the ledger does not know.
  void catchUp();
  void cancelCatchUp();
  bool catchingUp() const { return catchUp_.running(); }

  // True when the file at path was handled in its mailbox, or left there by Norvane, or it was given
  // up on there. The same file in another mailbox is another message.
  bool holds(const FileIdentity& file, const std::string& path);
  // True while the file at path waits for its retry after its scan failed in this run: a second
  // report of it (the watcher's and the catch-up's at a start) is no new arrival.
  bool awaitsRetry(const FileIdentity& file, const std::string& path) const;
  // The message's row and the totals go in together, in the step that counts it: a crash loses at
  // most the messages in hand, and those are caught up at the next start. A failed scan is
  // retried later (due()) or given up with a warning; a verdict makes every waiting retry due at
  // once, and one of those that fails again waits as before without counting a failure.
  void record(const HandledMessage& message);
  // Before a spam action changes the store: writes the spam message's row with what the action
  // will leave (the copy's status; none for a deletion), which record() then completes. False
  // when the ledger cannot be written: the action must leave everything as it was.
  bool claim(const std::string& path, const std::optional<FileIdentity>& scanned, const struct stat* left);
  // A message its writer held through every wait: tried again later, nothing recorded.
  void retryHeld(const std::string& path);
  // Answers heartbeatDue(): the heartbeat moves on only while nothing is waiting, neither in the
  // pump (pumpSettled: no message queued or in hand, the watched directory watched) nor here (no
  // retry, no catch-up), so that whatever was waiting when Norvane stopped or crashed is found
  // again by the next catch-up.
  void beat(bool pumpSettled);

  // The totals since the ledger was made, as stored.
  RunCounters storedTotals() { return ledger_->totals(); }
  // The newest analysed messages, newest first.
  std::vector<LedgerActivity> recent(int count) { return ledger_->recent(count); }
  Ledger& ledger() { return *ledger_; }
  // The originals given back since the ledger was made, also by --restore beside this run; 0
  // while the ledger cannot be read.
  std::int64_t restores() const;
  // The bytes the kept originals take.
  std::int64_t keptOriginalsBytes() const { return originals_.totalBytes(); }
  // This installation's mark (norvane.key beside the ledger).
  const OwnMark& ownMark() const { return ownMark_; }
  // For tests: the retry pauses, and a shorter heartbeat than 10 s.
  RetrySchedule& retries() { return retries_; }
  void setHeartbeatInterval(std::chrono::milliseconds interval) { heartbeatTimer_.setInterval(interval); }

 signals:
  // A failed scan's message is due for another try.
  void due(const std::string& path);
  // A catch-up found these messages, oldest change first; the ledger knows none of them.
  void found(const std::vector<std::string>& paths);
  // And these files the ledger knows, or in a cur/ (with LearnFromMoves): a user may have moved them.
  void foundKnown(const std::vector<std::string>& paths);
  // Time for a heartbeat: the pump answers with beat().
  void heartbeatDue();
  // The ledger cannot be opened or written, or a message was given up.
  void warning(const std::string& text);

 private:
  // messages: the mail is caught up too, else only what cut-off actions left is looked for.
  void walk(bool messages);
  void caughtUp(const std::vector<FoundMessage>& messages);
  void resolveLeftover(const FoundMessage& leftover, std::vector<std::string>& unknown);
  void resolveCopy(const FoundMessage& found);
  void releaseCutOffClaims();
  void scheduleRetry(const HandledMessage& message, int failures);
  void queueSentBack();
  void prune();
  void pruneOriginals();
  void keepHeartbeatFile();
  void warn(const std::string& text);
  // Runs a ledger write; a failure is warned of once until a write works again (provesWritable:
  // a write that may change nothing proves nothing). Shortly after a failure nothing is tried:
  // a ledger locked by another program would hold the loop for its busy wait at every write.
  template <class Write>
  bool written(Write&& write, bool provesWritable = true);

  const TIniRec& settings_;
  const Clock& clock_;
  const DebugLog& debug_;
  bool fileLedger();
  bool resting() const;

  const std::string ledgerFile_;
  std::string stateFile_;      // norvane.state: the heartbeat kept outside the ledger
  std::string ledgerTrouble_;  // what became of a ledger that could not be used, said at start
  std::unique_ptr<Ledger> ledger_;
  OriginalsStore originals_;
  OwnMark ownMark_;
  std::int64_t startedNs_;  // when this run began
  CatchUpWalk catchUp_;
  RetrySchedule retries_;
  std::unordered_set<std::string> released_;  // sent in again by another message's verdict
  std::unordered_set<std::string> refused_;   // their spam action was refused: no scan failed
  QTimer heartbeatTimer_;
  QTimer pruneTimer_;
  QTimer originalsTimer_;
  bool started_ = false;
  bool ledgerFailing_ = false;
  QElapsedTimer failedAt_;         // the last failed write
  std::int64_t caughtUpToNs_ = 0;  // the heartbeat: every arrival before it was handled
  std::optional<std::int64_t> heartbeatFileAt_;  // what norvane.state holds, as last written
  bool heartbeatFileFailed_ = false;             // its failure was said
};

}  // namespace norvane
