#include "processing/book/message_book.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "processing/book/catch_up_start.h"
#include "processing/cleanup/leftover_names.h"
#include "processing/ledger/usable_ledger.h"
#include "processing/message_rule.h"
#include "store/mailbox_of.h"
#include "tools/norvane_error.h"

namespace norvane {

namespace {
constexpr int kHeartbeatMs = 10'000;
constexpr int kPruneMs = 24 * 3600 * 1000;
// A burst of spam fills the originals faster than a day: their cap is looked at every hour.
constexpr int kOriginalsPruneMs = 3600 * 1000;
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// Events of files made just before a heartbeat may still wait unread in the kernel's queue.
constexpr std::int64_t kHeartbeatMarginNs = 60LL * 1'000'000'000;
// After a failed write the ledger rests this long: the messages wait for their retries meanwhile.
constexpr qint64 kLedgerRestMs = 10'000;

// A ledger that cannot be used must not stop the scanning: it is set aside for a new one, and
// where none can be made one in memory still keeps each message to one scan while the run lasts.
std::unique_ptr<Ledger> OpenLedger(const std::string& file, const Clock& clock, std::string& trouble) {
  UsableLedger opened = OpenUsableLedger(file, clock.now().toString("yyyyMMdd-HHmmss").toStdString());
  trouble = std::move(opened.warning);
  return std::move(opened.ledger);
}

std::string KeptText(const std::string& path) {
  return "\"" + path + "\" was left by a spam action that was cut off; it stays as it is.";
}

std::string NameOfLeftover(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string DirectoryOfLeftover(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

LedgerEntry EntryOf(const HandledMessage& message, std::int64_t nowMs) {
  LedgerEntry entry;
  entry.handled = *message.scanned;
  // A file of Norvane's own where it left one; else the scanned file if it is still there: a file
  // renamed over it meanwhile is another message, still to be scanned.
  if (message.nowAt.empty()) {
    entry.left = IdentityOf(message.path);
    if (entry.left && !entry.left->sameFile(entry.handled)) entry.left.reset();
  } else {
    entry.left = IdentityOf(message.nowAt);
    if (entry.left && message.leftIsOurs) entry.leftPath = message.nowAt;
  }
  entry.path = message.path;
  entry.mailbox = MailboxOf(message.path);
  entry.leftMailbox = MailboxOf(message.nowAt.empty() ? message.path : message.nowAt);
  entry.handledAtMs = nowMs;
  entry.verdict = message.verdict;
  entry.result = message.result;
  entry.user = message.user;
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
      stateFile_(paths.StateDirectory() + "norvane.state"),
      ledger_(OpenLedger(ledgerFile_, clock, ledgerTrouble_)),
      originals_(paths.StateDirectory()),
      ownMark_(paths.StateDirectory() + "norvane.key"),
      startedNs_(WallClockNs()) {
  connect(&catchUp_, &CatchUpWalk::finished, this, &MessageBook::caughtUp);
  connect(&retries_, &RetrySchedule::due, this, &MessageBook::due);
  heartbeatTimer_.setInterval(kHeartbeatMs);
  connect(&heartbeatTimer_, &QTimer::timeout, this, &MessageBook::heartbeatDue);
  // norvane --retry marks rows from another process: taken within one heartbeat.
  connect(&heartbeatTimer_, &QTimer::timeout, this, &MessageBook::queueSentBack);
  pruneTimer_.setInterval(kPruneMs);
  connect(&pruneTimer_, &QTimer::timeout, this, &MessageBook::prune);
  pruneTimer_.start();
  originalsTimer_.setInterval(kOriginalsPruneMs);
  connect(&originalsTimer_, &QTimer::timeout, this, &MessageBook::pruneOriginals);
  originalsTimer_.start();

  // The very first start has no heartbeat and no trace: an old store is not scanned again.
  const std::optional<std::int64_t> heartbeat = ledger_->heartbeatNs();
  caughtUpToNs_ = CatchUpStartNs(heartbeat, ReadHeartbeatFile(stateFile_), OldestTraceNs(paths.StateDirectory()),
                                 WallClockNs());
  if (heartbeat != caughtUpToNs_) ledger_->setHeartbeatNs(caughtUpToNs_);
  keepHeartbeatFile();
  prune();
}

MessageBook::~MessageBook() = default;

void MessageBook::start(bool sendBack) {
  started_ = true;
  if (!ledgerTrouble_.empty()) warn(ledgerTrouble_);
  ledgerFailing_ = !ledgerTrouble_.empty();  // said once
  if (!ownMark_.trouble().empty()) warn(ownMark_.trouble());
  keepHeartbeatFile();
  heartbeatTimer_.start();
  pruneOriginals();
  if (sendBack) written([&] { ledger_->sendBack(); });
  queueSentBack();
  walk(settings_.CatchUp != 0);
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
  // Comes before the two steps below: beat() does nothing once started_ is false, and cancelling
  // first would hide an unfinished catch-up and let the mark pass messages it had not reached.
  beat(pumpSettled);
  started_ = false;
  catchUp_.cancel();
  heartbeatTimer_.stop();
}

void MessageBook::catchUp() {
  if (settings_.CatchUp) walk(true);
}

void MessageBook::walk(bool messages) {
  if (!started_) return;
  debug_.write(messages ? " Catch up: " : " Clean up: ", settings_.DirToMonitor);
  catchUp_.start({settings_.DirToMonitor, settings_.MonitorSubDirs != 0, settings_.MessageExtention, caughtUpToNs_,
                  UsesMaildir(settings_), messages && settings_.LearnFromMoves != 0, messages});
}

void MessageBook::cancelCatchUp() { catchUp_.cancel(); }

void MessageBook::caughtUp(const std::vector<FoundMessage>& messages) {
  std::vector<std::string> unknown;
  std::vector<std::string> known;
  for (const FoundMessage& message : messages) {
    if (message.leftover) {
      resolveLeftover(message, unknown);
    } else if (!message.inTmp) {
      (message.seen || holds(message.identity, message.path) ? known : unknown).push_back(message.path);
    }
  }
  // Once the messages set aside are back: a copy goes only while its message stands where it was.
  for (const FoundMessage& message : messages)
    if (message.inTmp) resolveCopy(message);
  releaseCutOffClaims();
  emit found(unknown);
  if (!known.empty()) emit foundKnown(known);
}

// Only what an earlier run left: a hidden name made since this one began belongs to an action in hand.
void MessageBook::resolveLeftover(const FoundMessage& leftover, std::vector<std::string>& unknown) {
  if (leftover.identity.changedNs >= startedNs_) return;
  switch (ResolveLeftover(leftover.path, PlacesFor(ownMark_, settings_, leftover.path))) {
    case LeftoverFate::RemovedCopy:
    case LeftoverFate::RemovedDone:
      debug_.write(" Removed what a cut-off action left: ", leftover.path);
      break;
    case LeftoverFate::PutBack:
      unknown.push_back(DirectoryOfLeftover(leftover.path) + *HiddenNameFor(NameOfLeftover(leftover.path)));
      break;
    case LeftoverFate::Kept:
      warn(KeptText(leftover.path));
      break;
  }
}

// Only a file the ledger's claim names as an action's copy: Dovecot and the MTA write in tmp/ too.
void MessageBook::resolveCopy(const FoundMessage& found) {
  if (found.identity.changedNs >= startedNs_) return;
  std::optional<LedgerRow> claim;
  if (!written([&] { claim = ledger_->rowOfCopy(found.identity); }, false) || !claim) return;
  const auto isCopy = [&](const struct stat& st) { return IdentityFrom(st).sameFile(found.identity); };
  const auto isMessage = [&](const struct stat& st) { return IdentityFrom(st).sameFile(claim->entry.handled); };
  switch (ResolveClaimedCopy(found.path, settings_.DirToMonitor, {isCopy, claim->entry.path, isMessage})) {
    case CopyFate::Removed:
      debug_.write(" Removed what a cut-off action left: ", found.path);
      break;
    case CopyFate::Kept:
      warn(KeptText(found.path));
      break;
    case CopyFate::NotTheCopy:
      break;
  }
}

// An action cut off before it changed the store (or undone by the clean-up) left its claim, which
// holds the message where it was: sent back, it is scanned again.
void MessageBook::releaseCutOffClaims() {
  std::vector<LedgerRow> claims;
  if (!written([&] { claims = ledger_->openClaims(); }, false)) return;
  bool released = false;
  for (const LedgerRow& claim : claims) {
    const std::optional<FileIdentity> now = IdentityOf(claim.entry.path);
    if (now && now->sameFile(claim.entry.handled)) released |= written([&] { ledger_->releaseClaim(claim.id); });
  }
  if (released) queueSentBack();
}

bool MessageBook::holds(const FileIdentity& file, const std::string& path) {
  return ledger_->holds(file, MailboxOf(path));
}

bool MessageBook::awaitsRetry(const FileIdentity& file, const std::string& path) const {
  return retries_.waits(path, file);
}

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

std::int64_t MessageBook::restores() const {
  try {
    return ledger_->restores();
  } catch (const NorvaneError&) {
    return 0;
  }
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
  entry.mailbox = MailboxOf(path);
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
  if (failures < kMaxFailures) return retries_.schedule(message.path, failures, message.scanned);
  warn("Gave up on \"" + message.path + "\" after " + std::to_string(failures) +
       " failed scans: it stays as it is, unscanned, until the next start, a change of the classifier's"
       " settings or norvane --retry.");
}

void MessageBook::beat(bool pumpSettled) {
  if (!started_ || !pumpSettled || !retries_.empty() || catchUp_.running()) return;
  caughtUpToNs_ = std::max(caughtUpToNs_, WallClockNs() - kHeartbeatMarginNs);
  written([&] { ledger_->setHeartbeatNs(caughtUpToNs_); });
  keepHeartbeatFile();
}

// Written with the ledger's, so that a ledger lost or set aside still tells where to catch up from.
void MessageBook::keepHeartbeatFile() {
  if (heartbeatFileAt_ == caughtUpToNs_) return;
  if (WriteHeartbeatFile(stateFile_, caughtUpToNs_)) {
    heartbeatFileAt_ = caughtUpToNs_;
    heartbeatFileFailed_ = false;
  } else if (started_ && !ledgerFailing_ && !std::exchange(heartbeatFileFailed_, true)) {
    // Said once the run listens, and not beside the ledger's own trouble: one cause, one warning.
    warn("The heartbeat cannot be written to \"" + stateFile_ + "\": " + std::strerror(errno));
  }
}

void MessageBook::prune() {
  if (settings_.HistoryDays <= 0) return;
  written([&] { ledger_->prune(clock_.now().toMSecsSinceEpoch() - settings_.HistoryDays * kDayMs); });
}

void MessageBook::pruneOriginals() {
  constexpr std::int64_t kMiB = 1024 * 1024;
  std::int64_t days = settings_.KeepOriginals;
  // An original outlives its row by no day: without the row there is nothing to restore it from.
  if (settings_.HistoryDays > 0) days = std::min<std::int64_t>(days, settings_.HistoryDays);
  const OriginalsPruned pruned =
      originals_.prune(clock_.now().toMSecsSinceEpoch() - days * kDayMs, settings_.KeepOriginalsMB * kMiB);
  if (pruned.byCap > 0)
    warn("The kept originals reached KeepOriginalsMB (" + std::to_string(settings_.KeepOriginalsMB) + " MB): the " +
         std::to_string(pruned.byCap) + " oldest were removed and can no longer be restored.");
}

// Written here as the engine writes its own, so that a warning raised while the book is made
// still reaches the debug log.
void MessageBook::warn(const std::string& text) {
  debug_.write(" Warning: ", text);
  emit warning(text);
}

}  // namespace norvane
