#include "processing/book/message_book.h"

#include <algorithm>

#include "processing/message_rule.h"
#include "tools/norvane_error.h"

namespace norvane {

namespace {
constexpr int kHeartbeatMs = 10'000;
constexpr int kPruneMs = 24 * 3600 * 1000;
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// Events of files made just before a heartbeat may still wait unread in the kernel's queue.
constexpr std::int64_t kHeartbeatMarginNs = 60LL * 1'000'000'000;

// A ledger that cannot be opened must not stop the scanning: one in memory still keeps each
// message to one scan while the run lasts.
std::unique_ptr<Ledger> OpenLedger(const std::string& file, std::string& trouble) {
  try {
    return std::make_unique<Ledger>(file);
  } catch (const NorvaneError& error) {
    trouble = std::string(error.what()) + "; messages are remembered only until Norvane ends.";
    return std::make_unique<Ledger>(":memory:");
  }
}

LedgerEntry EntryOf(const HandledMessage& message, std::int64_t nowMs) {
  LedgerEntry entry;
  entry.handled = *message.scanned;
  entry.left = IdentityOf(message.nowAt);
  entry.leftPath = message.nowAt;
  entry.path = message.path;
  entry.handledAtMs = nowMs;
  entry.verdict = message.verdict;
  entry.result = message.result;
  if (message.analysed) {
    entry.points = message.analysed->Points;
    entry.from = message.analysed->From;
    entry.to = message.analysed->To;
    entry.subject = message.analysed->Subject;
  }
  return entry;
}
}  // namespace

MessageBook::MessageBook(const TIniRec& settings, const RuntimePaths& paths, const Clock& clock, const DebugLog& debug,
                         QObject* parent)
    : QObject(parent),
      settings_(settings),
      clock_(clock),
      debug_(debug),
      ledger_(OpenLedger(LedgerFile(paths), ledgerTrouble_)) {
  connect(&catchUp_, &CatchUpWalk::finished, this, &MessageBook::caughtUp);
  connect(&retries_, &RetrySchedule::due, this, &MessageBook::due);
  heartbeatTimer_.setInterval(kHeartbeatMs);
  connect(&heartbeatTimer_, &QTimer::timeout, this, &MessageBook::heartbeatDue);
  pruneTimer_.setInterval(kPruneMs);
  connect(&pruneTimer_, &QTimer::timeout, this, &MessageBook::prune);
  pruneTimer_.start();

  const std::optional<std::int64_t> heartbeat = ledger_->heartbeatNs();
  caughtUpToNs_ = heartbeat ? *heartbeat : WallClockNs();
  if (!heartbeat) ledger_->setHeartbeatNs(caughtUpToNs_);
  prune();
}

MessageBook::~MessageBook() = default;

void MessageBook::start() {
  started_ = true;
  if (!ledgerTrouble_.empty()) warn(ledgerTrouble_);
  heartbeatTimer_.start();
  catchUp();
}

void MessageBook::stop(bool pumpSettled) {
  beat(pumpSettled);
  started_ = false;
  catchUp_.cancel();
  heartbeatTimer_.stop();
}

void MessageBook::catchUp() {
  if (!settings_.CatchUp || !started_) return;
  debug_.write(" Catch up: ", settings_.DirToMonitor);
  catchUp_.start({settings_.DirToMonitor, settings_.MonitorSubDirs != 0, settings_.MessageExtention, caughtUpToNs_,
                  UsesMaildir(settings_), settings_.LearnFromMoves != 0});
}

void MessageBook::cancelCatchUp() { catchUp_.cancel(); }

void MessageBook::caughtUp(const std::vector<FoundMessage>& messages) {
  std::vector<std::string> unknown;
  std::vector<std::string> known;
  for (const FoundMessage& message : messages)
    (message.seen || holds(message.identity) ? known : unknown).push_back(message.path);
  emit found(unknown);
  if (!known.empty()) emit foundKnown(known);
}

bool MessageBook::holds(const FileIdentity& file) { return ledger_->holds(file, kMaxFailures); }

void MessageBook::record(const HandledMessage& message) {
  try {
    if (!message.scanned) return ledger_->addTotals(message.raised);  // nothing to know it by
    const int failures = ledger_->record(EntryOf(message, clock_.now().toMSecsSinceEpoch()), message.raised);
    if (message.verdict != LedgerVerdict::Failed) {
      if (message.classifierAnswered) retries_.dueNow();
    } else {
      scheduleRetry(message, failures);
    }
  } catch (const NorvaneError& error) {
    warn(error.what());
  }
}

void MessageBook::scheduleRetry(const HandledMessage& message, int failures) {
  if (failures < kMaxFailures) return retries_.schedule(message.path, failures);
  warn("Gave up on \"" + message.path + "\" after " + std::to_string(failures) +
       " failed scans: it stays as it is, unscanned.");
}

void MessageBook::beat(bool pumpSettled) {
  if (!started_ || !pumpSettled || !retries_.empty() || catchUp_.running()) return;
  caughtUpToNs_ = std::max(caughtUpToNs_, WallClockNs() - kHeartbeatMarginNs);
  try {
    ledger_->setHeartbeatNs(caughtUpToNs_);
  } catch (const NorvaneError& error) {
    warn(error.what());
  }
}

void MessageBook::prune() {
  if (settings_.HistoryDays <= 0) return;
  try {
    ledger_->prune(clock_.now().toMSecsSinceEpoch() - settings_.HistoryDays * kDayMs);
  } catch (const NorvaneError& error) {
    warn(error.what());
  }
}

// Written here as the engine writes its own, so that a warning raised while the book is made
// still reaches the debug log.
void MessageBook::warn(const std::string& text) {
  debug_.write(" Warning: ", text);
  emit warning(text);
}

}  // namespace norvane
