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
// After a failed write the ledger rests this long: the messages wait for their retries meanwhile.
constexpr qint64 kLedgerRestMs = 10'000;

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

template <class Write>
bool MessageBook::written(Write&& write, bool provesWritable) {
  if (resting()) return false;
  try {
    write();
    if (provesWritable) ledgerFailing_ = false;
    return true;
  } catch (const NorvaneError& error) {
    if (!ledgerFailing_) warn(error.what());
    ledgerFailing_ = true;
    failedAt_.start();
    return false;
  }
}

bool MessageBook::resting() const {
  return ledgerFailing_ && failedAt_.isValid() && failedAt_.elapsed() < kLedgerRestMs;
}

MessageBook::MessageBook(const TIniRec& settings, const RuntimePaths& paths, const Clock& clock, const DebugLog& debug,
                         QObject* parent)
    : QObject(parent),
      settings_(settings),
      clock_(clock),
      debug_(debug),
      ledgerFile_(LedgerFile(paths)),
      ledger_(OpenLedger(ledgerFile_, ledgerTrouble_)) {
  connect(&catchUp_, &CatchUpWalk::finished, this, &MessageBook::caughtUp);
  connect(&retries_, &RetrySchedule::due, this, &MessageBook::due);
  heartbeatTimer_.setInterval(kHeartbeatMs);
  connect(&heartbeatTimer_, &QTimer::timeout, this, &MessageBook::heartbeatDue);
  // norvane --retry marks rows from another process: taken within one heartbeat.
  connect(&heartbeatTimer_, &QTimer::timeout, this, &MessageBook::queueSentBack);
  pruneTimer_.setInterval(kPruneMs);
  connect(&pruneTimer_, &QTimer::timeout, this, &MessageBook::prune);
  pruneTimer_.start();

  const std::optional<std::int64_t> heartbeat = ledger_->heartbeatNs();
  caughtUpToNs_ = heartbeat ? *heartbeat : WallClockNs();
  if (!heartbeat) ledger_->setHeartbeatNs(caughtUpToNs_);
  prune();
}

MessageBook::~MessageBook() = default;

void MessageBook::start(bool sendBack) {
  started_ = true;
  if (!ledgerTrouble_.empty()) warn(ledgerTrouble_);
  ledgerFailing_ = !ledgerTrouble_.empty();  // said once
  heartbeatTimer_.start();
  if (sendBack) written([&] { ledger_->sendBack(); });
  queueSentBack();
  catchUp();
}

void MessageBook::queueSentBack() {
  if (!started_) return;
  std::vector<std::string> paths;
  written([&] { paths = ledger_->takeRetries(); }, false);
  for (const std::string& path : paths) {
    debug_.write(" Sent back: ", path);
    emit due(path);
  }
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
                  UsesMaildir(settings_)});
}

void MessageBook::cancelCatchUp() { catchUp_.cancel(); }

void MessageBook::caughtUp(const std::vector<FoundMessage>& messages) {
  std::vector<std::string> unknown;
  for (const FoundMessage& message : messages)
    if (!holds(message.identity)) unknown.push_back(message.path);
  emit found(unknown);
}

bool MessageBook::holds(const FileIdentity& file) { return ledger_->holds(file); }

void MessageBook::record(const HandledMessage& message) {
  const bool failed = message.verdict == LedgerVerdict::Failed;
  const bool repeated = released_.erase(message.path) > 0 && failed;
  if (!message.scanned) {
    written([&] { ledger_->addTotals(message.raised); });  // nothing to know it by
    return;
  }
  const bool refused = refused_.erase(message.path) > 0 && failed;
  // Not written, the message is not known: it comes again in a while rather than never. A ledger
  // that just refused its action is not asked again: a lock would hold the loop a second time.
  if (refused && ledgerFailing_) return retries_.schedule(message.path, 1);
  LedgerEntry entry = EntryOf(message, clock_.now().toMSecsSinceEpoch());
  entry.repeatedFailure = repeated || refused;
  int failures = 0;
  if (!written([&] { failures = ledger_->record(entry, message.raised); })) return retries_.schedule(message.path, 1);
  if (failed) return scheduleRetry(message, failures);
  // Only a verdict shows the classifier works: a skip or a garbled answer proves nothing.
  if (message.verdict == LedgerVerdict::Spam || message.verdict == LedgerVerdict::Ham)
    for (std::string& path : retries_.dueNow()) released_.insert(std::move(path));
}

bool MessageBook::claim(const std::string& path, const std::optional<FileIdentity>& scanned, const struct stat* left) {
  if (!scanned) return true;  // gone by its turn: no row could know it
  if (resting() || !fileLedger()) {
    refused_.insert(path);
    return false;
  }
  LedgerEntry entry;
  entry.handled = *scanned;
  if (left) entry.left = IdentityFrom(*left);
  entry.path = path;
  entry.handledAtMs = clock_.now().toMSecsSinceEpoch();
  entry.verdict = LedgerVerdict::Spam;
  if (written([&] { ledger_->claim(entry, TotalsOf(LedgerVerdict::Spam, false)); })) return true;
  refused_.insert(path);
  return false;
}

// A ledger in memory forgets at the end of the run what a spam action left, and the next run
// would take that for a new arrival: it is opened again from its file, or nothing acts. A file
// that failed is opened again too: a connection opened while it could not be written stays
// read-only for good.
bool MessageBook::fileLedger() {
  if (ledgerTrouble_.empty() && !ledgerFailing_) return true;
  try {
    ledger_ = std::make_unique<Ledger>(ledgerFile_);
  } catch (const NorvaneError&) {
    return ledgerTrouble_.empty();
  }
  ledgerTrouble_.clear();
  return true;
}

void MessageBook::retryHeld(const std::string& path) { retries_.schedule(path, 1); }

void MessageBook::scheduleRetry(const HandledMessage& message, int failures) {
  if (failures < kMaxFailures) return retries_.schedule(message.path, failures);
  warn("Gave up on \"" + message.path + "\" after " + std::to_string(failures) +
       " failed scans: it stays as it is, unscanned, until the next start, a change of the classifier's"
       " settings or norvane --retry.");
}

void MessageBook::beat(bool pumpSettled) {
  if (!started_ || !pumpSettled || !retries_.empty() || catchUp_.running()) return;
  caughtUpToNs_ = std::max(caughtUpToNs_, WallClockNs() - kHeartbeatMarginNs);
  written([&] { ledger_->setHeartbeatNs(caughtUpToNs_); });
}

void MessageBook::prune() {
  if (settings_.HistoryDays <= 0) return;
  written([&] { ledger_->prune(clock_.now().toMSecsSinceEpoch() - settings_.HistoryDays * kDayMs); });
}

// Written here as the engine writes its own, so that a warning raised while the book is made
// still reaches the debug log.
void MessageBook::warn(const std::string& text) {
  debug_.write(" Warning: ", text);
  emit warning(text);
}

}  // namespace norvane
