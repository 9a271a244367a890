#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/book/catch_up_walk.h"
#include "processing/book/retry_schedule.h"
#include "processing/ledger/ledger.h"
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
  std::string nowAt;                    // where Norvane left it: its path, or where the spam action put it
  LedgerVerdict verdict = LedgerVerdict::Skipped;
  bool classifierAnswered = false;      // the classifier gave a whole answer, whatever the verdict
  std::string result;
  std::optional<AnalysedMessage> analysed;
  RunCounters raised;                   // the counters this message raised
};

// The message book: what Norvane knows of the messages it handled, kept in the ledger (norvane.db)
// so that each message is scanned once. It tells whether a file was handled already, records each
// handled message with the totals, moves the heartbeat on, catches up what arrived while nothing
// watched, prunes rows older than HistoryDays and schedules the retries of failed scans. It hears
// from the engine through its calls and answers through its signals only.
// A ledger that cannot be opened is replaced by one in memory, said as a warning at start; one
// that cannot be written is a warning. The constructor, holds(), storedTotals() and recent() raise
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

  // The watcher started: the heartbeat runs and what arrived meanwhile is caught up.
  void start();
  // The watcher stopped: a last heartbeat (pumpSettled as for beat()), no catch-up goes on.
  void stop(bool pumpSettled);
  // Walks the watched tree for messages changed since the heartbeat (CatchUp set, started only);
  // found() hands over what the ledger does not know.
  void catchUp();
  void cancelCatchUp();
  bool catchingUp() const { return catchUp_.running(); }

  // True when the file was handled, or left by Norvane, or its scan failed kMaxFailures times.
  bool holds(const FileIdentity& file);
  // The message's row and the totals go in together, in the step that counts it: a crash loses at
  // most the messages in hand, and those are caught up at the next start. A failed scan is
  // retried later (due()) or given up with a warning; a classifier that answers again makes every
  // waiting retry due at once.
  void record(const HandledMessage& message);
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
  // For tests: the retry pauses.
  RetrySchedule& retries() { return retries_; }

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
  void caughtUp(const std::vector<FoundMessage>& messages);
  void scheduleRetry(const HandledMessage& message, int failures);
  void prune();
  void warn(const std::string& text);

  const TIniRec& settings_;
  const Clock& clock_;
  const DebugLog& debug_;
  std::string ledgerTrouble_;  // why the ledger lives in memory only, said at start
  std::unique_ptr<Ledger> ledger_;
  CatchUpWalk catchUp_;
  RetrySchedule retries_;
  QTimer heartbeatTimer_;
  QTimer pruneTimer_;
  bool started_ = false;
  std::int64_t caughtUpToNs_ = 0;  // the heartbeat: every arrival before it was handled
};

}  // namespace norvane
