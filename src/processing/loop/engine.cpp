#include "processing/loop/engine.h"

#include <sys/stat.h>

#include <QElapsedTimer>
#include <algorithm>
#include <unordered_set>

#include "processing/message_rule.h"
#include "processing/verdict/analyse_result.h"
#include "settings/check_settings.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"

namespace norvane {

struct Engine::Scan {
  size_t slot = 0;
  std::string path;
  std::optional<FileIdentity> identity;  // of the file when its scan began
  bool alreadyHandled = false;            // the ledger or a scan under way holds it: nothing is done
  std::string outputFile;
  bool done = false;
  RunResult result;
  std::string error;  // raised inside the run or the analysis: the entry is dropped untouched
  QElapsedTimer started;
};

namespace {
constexpr int kTickMs = 2000;
constexpr int kHeartbeatMs = 10'000;
constexpr int kPruneMs = 24 * 3600 * 1000;
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// Events of files made just before a heartbeat may still wait unread in the kernel's queue.
constexpr std::int64_t kHeartbeatMarginNs = 60LL * 1'000'000'000;

void Add(RunCounters& to, const RunCounters& delta) {
  to.ProcessedCount += delta.ProcessedCount;
  to.SkippedCount += delta.SkippedCount;
  to.SpamCount += delta.SpamCount;
  to.NonSpamCount += delta.NonSpamCount;
  to.IgnoredCount += delta.IgnoredCount;
}

LedgerVerdict VerdictKind(const Verdict& verdict, const RunResult& run, bool raised) {
  if (raised || run.outcome.kind == ScanOutcome::Kind::Failed) return LedgerVerdict::Failed;
  if (!verdict.record) return LedgerVerdict::Skipped;
  return verdict.tally == Tally::Spam ? LedgerVerdict::Spam : LedgerVerdict::Ham;
}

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
}  // namespace

Engine::Engine(const TIniRec& settings, const RuntimePaths& paths, const Clock& clock, UserMessages& messages,
               QObject* parent)
    : QObject(parent),
      settings_(settings),
      paths_(paths),
      messages_(messages),
      clock_(clock),
      debug_(paths.DebugMode, paths.DebugLogFile, clock),
      ledger_(OpenLedger(LedgerFile(paths), ledgerTrouble_)),
      context_{settings, paths, debug_, clock, &ownFiles_},
      classifier_(context_),
      run_(context_, classifier_),
      activity_(settings, clock) {
  DirMonitor1.setFilterNotification(TFilter{nfFILE_NAME});
  DirMonitor1.setFilterAction(TActionFilter{faADDED, faRENAMED_NEW_NAME});
  connect(&DirMonitor1, &TDirMonitor::OnChange, this, &Engine::DirMonitor1Change);
  connect(&DirMonitor1, &TDirMonitor::Warning, this, &Engine::warn);
  connect(&activity_, &ActivityLog::warning, this, &Engine::warn);
  // Not through warn: that would write to the failing debug log again.
  debug_.setWarningHandler([this](const std::string& text) { emit warning(text); });
  connect(&DirMonitor1, &TDirMonitor::Overflowed, this, &Engine::catchUp);
  Timer1.setInterval(kTickMs);
  connect(&Timer1, &QTimer::timeout, this, &Engine::ProcessQueue);
  connect(&catchUp_, &CatchUpWalk::finished, this, &Engine::caughtUp);
  connect(&retries_, &RetrySchedule::due, this, &Engine::QueueMessage);
  connect(&guard_, &WatchedDirectoryGuard::lost, this, &Engine::directoryLost);
  connect(&guard_, &WatchedDirectoryGuard::back, this, &Engine::directoryBack);
  heartbeatTimer_.setInterval(kHeartbeatMs);
  connect(&heartbeatTimer_, &QTimer::timeout, this, &Engine::writeHeartbeat);
  pruneTimer_.setInterval(kPruneMs);
  connect(&pruneTimer_, &QTimer::timeout, this, &Engine::pruneLedger);
  pruneTimer_.start();

  // The very first start has nothing to catch up: an old store is not scanned again.
  const std::optional<std::int64_t> heartbeat = ledger_->heartbeatNs();
  caughtUpToNs_ = heartbeat ? *heartbeat : WallClockNs();
  if (!heartbeat) ledger_->setHeartbeatNs(caughtUpToNs_);
  pruneLedger();
  totals_ = ledger_->totals();
  std::vector<std::pair<QDateTime, AnalysedMessage>> recent;
  for (LedgerActivity& row : ledger_->recent(std::max(settings_.MaxRecentLogItems, 0)))
    recent.emplace_back(QDateTime::fromMSecsSinceEpoch(row.handledAtMs), std::move(row.message));
  activity_.restore(recent);
}

Engine::~Engine() = default;

void Engine::StartMonitor() {
  if (!CheckSettings(settings_, messages_)) return;
  // A Maildir's messages arrive in its new/, below the watched directory even when it is one Maildir.
  DirMonitor1.setWatchSubtree(settings_.MonitorSubDirs || UsesMaildir(settings_));
  DirMonitor1.setDirectory(settings_.DirToMonitor);
  DirMonitor1.setActive(true);
  started_ = true;
  if (!ledgerTrouble_.empty()) warn(ledgerTrouble_);
  guard_.start(settings_.DirToMonitor);
  heartbeatTimer_.start();
  catchUp();
  Timer1.start();
  led_ = LedColour::Lime;
  statusLine_ = "File monitor is active on: " + settings_.DirToMonitor;
  debug_.write(" << Start monitor >>");
  emit stateChanged();
}

void Engine::StopMonitor() {
  writeHeartbeat();
  DirMonitor1.setActive(false);
  started_ = false;
  guard_.stop();
  catchUp_.cancel();
  heartbeatTimer_.stop();
  Timer1.stop();
  led_ = LedColour::Red;
  statusLine_ = "File monitor is paused.";
  debug_.write(" << Stop monitor >>");
  emit stateChanged();
}

void Engine::setStatusLine(std::string text) {
  statusLine_ = std::move(text);
  emit stateChanged();
}

void Engine::DirMonitor1Change(TDirMonitor*, TAction, const std::string& FileName) {
  // Added or renamed to a message name (x.tmp -> x.msg, tmp/x -> new/x); Norvane's own renames
  // are in the ledger.
  debug_.write(" File monitor: ", FileName);
  if (!MessageRule::Of(settings_).isMessage(settings_.DirToMonitor, FileName)) return;
  QueueMessage(WithSlash(settings_.DirToMonitor) + FileName);
}

void Engine::QueueMessage(const std::string& Path) {
  debug_.write(" Place in queue: ", Path);
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return;
  if (ledger_->holds(IdentityFrom(st), RetrySchedule::kMaxFailures)) return debug_.write(" Already handled: ", Path);
  queue_.append(Path);
  // An idle loop starts on the next turn of the event loop rather than the next tick, so the
  // first verdict does not wait for the timer; what arrives in the same turn joins that pass.
  if (!busy_ && !passScheduled_ && monitorActive()) {
    passScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      passScheduled_ = false;
      if (monitorActive()) ProcessQueue();
    });
  }
}

void Engine::ProcessQueue() {
  if (queue_.empty() || busy_) return;
  busy_ = true;
  setLed(LedColour::Yellow);
  pump();
}

// Applies finished scans in queue order and starts new ones until nothing more can move.
// Scan completions arrive from the event loop and call back in here.
void Engine::pump() {
  if (pumping_) return;
  pumping_ = true;
  do {
    while (!inFlight_.empty() && inFlight_.front()->done) applyHead();
  } while (launchNext());
  pumping_ = false;
  if (inFlight_.empty() && busy_) finishPass();
}

size_t Engine::scansInFlight() const {
  return static_cast<size_t>(
      std::count_if(inFlight_.begin(), inFlight_.end(), [](const std::unique_ptr<Scan>& scan) { return !scan->done; }));
}

// A finished scan waits for the ones before it to be applied, but its classifier slot goes to
// the next message at once: a slow head must not leave the others idle. Finished scans held
// back that way are bounded, so a hung head cannot gather the whole queue.
bool Engine::launchNext() {
  const size_t row = inFlight_.size();
  const size_t limit = static_cast<size_t>(std::clamp(settings_.ParallelScans, 1, kMaxParallelScans));
  if (row >= queue_.size() || scansInFlight() >= limit || row >= 2 * limit) return false;
  // A stopped monitor ends the pass, but the message in hand when the pass began is always finished.
  if (!monitorActive() && (handledInPass_ > 0 || row > 0)) return false;

  auto scan = std::make_unique<Scan>();
  const auto freeSlot = std::find(slotUsed_.begin(), slotUsed_.end(), false);
  scan->slot = static_cast<size_t>(freeSlot - slotUsed_.begin());
  if (freeSlot == slotUsed_.end())
    slotUsed_.push_back(true);
  else
    *freeSlot = true;
  scan->path = queue_.path(row);
  scan->identity = IdentityOf(scan->path);
  scan->outputFile = outputFileFor(scan->slot);
  ::unlink(scan->outputFile.c_str());
  setStatusLine("Processing " + scan->path);
  queue_.markProcessing(row);

  Scan* raw = scan.get();
  if ((raw->identity && alreadyHandled(*raw->identity)) || scannedSinceQueued(row)) {
    raw->alreadyHandled = raw->done = true;
    inFlight_.push_back(std::move(scan));
    return true;
  }
  inFlight_.push_back(std::move(scan));
  raw->started.start();
  run_.RunSpamAssassin(raw->path, raw->outputFile, [this, raw](const RunResult& result) {
    emit scanFinished(raw->started.nsecsElapsed(),
                      result.outcome.kind == ScanOutcome::Kind::Failed || !result.error.empty());
    raw->result = result;
    raw->error = result.error;
    raw->done = true;
    setLastResult(result.text);
    pump();
  });
  return true;
}

void Engine::applyHead() {
  const std::unique_ptr<Scan> scan = std::move(inFlight_.front());
  inFlight_.pop_front();
  slotUsed_[scan->slot] = false;
  if (scan->alreadyHandled) {
    debug_.write(" Already handled: ", scan->path);
    queue_.removeHead();
    return;
  }
  if (scan->result.requeue) return requeueHead(*scan);
  Count(counters_, scan->result.tally);
  Verdict verdict;
  if (scan->error.empty()) {
    try {
      verdict = AnalyseResult(context_, scan->path, scan->result.outcome, scan->outputFile, scan->result.message.get());
    } catch (const std::exception& error) {
      scan->error = error.what();
    }
  }
  const bool raised = !scan->error.empty();
  if (raised) {
    verdict = {Tally::Skipped, scan->error, {}};
    emit processingError(verdict.text);
  }
  // A run that skipped the message knows why; the verdict only sees that nothing was scanned.
  if (!raised && scan->result.outcome.kind == ScanOutcome::Kind::NotRun && !scan->result.text.empty()) {
    verdict.text = scan->result.text;
    if (verdict.record) verdict.record->Result = verdict.text;
  }
  // The result text stays as the records know it; the administrator hears the system's reason.
  if (!verdict.reason.empty()) emit warning(scan->path + ": " + verdict.text + " " + verdict.reason);
  Count(counters_, verdict.tally);
  if (verdict.record)
    activity_.record(*verdict.record);
  else
    activity_.logUnanalysed(scan->path, verdict.text);
  setLastResult(verdict.text);
  queue_.removeHead();
  ++counters_.ProcessedCount;
  ++handledInPass_;
  recordInLedger(*scan, verdict, raised);
  const LedgerVerdict kind = VerdictKind(verdict, scan->result, raised);
  if (kind == LedgerVerdict::Spam || kind == LedgerVerdict::Ham) noteScanned(scan->path);
  UpdateStatistics();
  emit messageProcessed(scan->path, verdict.record ? verdict.record->Points : std::string(), verdict.text);
}

// The watcher and the catch-up walk may both report one arrival; by the second entry's turn a
// marked Maildir message or a deleted or moved one is gone from its path.
bool Engine::scannedSinceQueued(size_t row) const {
  const auto scanned = scannedBefore_.find(queue_.path(row));
  return scanned != scannedBefore_.end() && queue_.sequence(row) < scanned->second;
}

void Engine::noteScanned(const std::string& path) {
  scannedBefore_[path] = queue_.nextSequence();
  // Numbers below the head's serve no entry any more.
  constexpr size_t kPruneAbove = 4096;
  if (scannedBefore_.size() <= kPruneAbove) return;
  const uint64_t head = queue_.empty() ? queue_.nextSequence() : queue_.sequence(0);
  std::erase_if(scannedBefore_, [head](const auto& entry) { return entry.second <= head; });
}

// A message still held by its writer goes to the back of the queue untouched, not counted yet.
void Engine::requeueHead(const Scan& scan) {
  queue_.removeHead();
  queue_.append(scan.path);
  setLastResult(scan.result.text);
}

void Engine::finishPass() {
  if (queue_.empty()) scannedBefore_.clear();  // no entry is left that was queued before them
  statusLine_ = "Idle.";
  if (monitorActive()) led_ = LedColour::Lime;
  busy_ = false;
  handledInPass_ = 0;
  emit stateChanged();
  emit passFinished();
}

void Engine::UpdateStatistics() {
  spamMeter_ = SpamMeterPercent(counters_.SpamCount, counters_.ProcessedCount);
  emit statisticsChanged();
}

void Engine::setLed(LedColour colour) {
  led_ = colour;
  emit stateChanged();
}

void Engine::setLastResult(std::string text) {
  lastResult_ = std::move(text);
  emit stateChanged();
}

// With one scan at a time the output is always SaTempFile; parallel scans get one file each.
std::string Engine::outputFileFor(size_t slot) const {
  if (slot == 0) return paths_.SaTempFile;
  return paths_.PrivateTempDir + "sa-" + std::to_string(slot) + ".tmp";
}

void Engine::warn(const std::string& text) {
  debug_.write(" Warning: ", text);
  emit warning(text);
}

bool Engine::alreadyHandled(const FileIdentity& file) const {
  const auto inHand = [&](const std::unique_ptr<Scan>& scan) {
    return !scan->alreadyHandled && scan->identity && scan->identity->sameFile(file);
  };
  return ledger_->holds(file, RetrySchedule::kMaxFailures) || std::any_of(inFlight_.begin(), inFlight_.end(), inHand);
}

// The row and the totals go in together, in the step that counts the message: a crash loses at
// most the messages in hand, and those are caught up at the next start. The totals count the
// message once by its outcome, where the run's counters may count one skip twice.
void Engine::recordInLedger(const Scan& scan, const Verdict& verdict, bool raised) {
  const LedgerVerdict kind = VerdictKind(verdict, scan.result, raised);
  const RunCounters delta = TotalsOf(kind, kind == LedgerVerdict::Spam && settings_.SpamAction == kIgnoreAction);
  Add(totals_, delta);
  const std::vector<std::string> created = ownFiles_.take();
  const RunResult& run = scan.result;
  try {
    if (!scan.identity) return ledger_->addTotals(delta);  // gone before its turn: nothing to know it by
    LedgerEntry entry;
    entry.handled = *scan.identity;
    entry.left = IdentityOf(created.empty() ? scan.path : created.back());
    entry.path = scan.path;
    entry.handledAtMs = clock_.now().toMSecsSinceEpoch();
    entry.verdict = kind;
    entry.result = verdict.text;
    if (verdict.record) {
      entry.points = verdict.record->Points;
      entry.from = verdict.record->From;
      entry.to = verdict.record->To;
      entry.subject = verdict.record->Subject;
    }
    const int failures = ledger_->record(entry, delta);
    if (entry.verdict != LedgerVerdict::Failed) {
      // A classifier that works again serves the messages waiting for a retry at once.
      if (run.outcome.kind == ScanOutcome::Kind::Completed) retries_.dueNow();
    } else if (failures < RetrySchedule::kMaxFailures) {
      retries_.schedule(scan.path, failures);
    } else {
      warn("Gave up on \"" + scan.path + "\" after " + std::to_string(failures) +
           " failed scans: it stays as it is, unscanned.");
    }
  } catch (const NorvaneError& error) {
    warn(error.what());
  }
}

void Engine::catchUp() {
  if (!settings_.CatchUp || !started_) return;
  debug_.write(" Catch up: ", settings_.DirToMonitor);
  catchUp_.start({settings_.DirToMonitor, settings_.MonitorSubDirs, settings_.MessageExtention, caughtUpToNs_,
                  UsesMaildir(settings_)});
}

// What the watcher queued meanwhile stays where it is: a second entry could find its file gone.
void Engine::caughtUp(const std::vector<FoundMessage>& found) {
  std::unordered_set<std::string> queued;
  for (size_t row = 0; row < queue_.size(); ++row) queued.insert(queue_.path(row));
  for (const FoundMessage& message : found) {
    if (!queued.count(message.path) && !ledger_->holds(message.identity, RetrySchedule::kMaxFailures))
      QueueMessage(message.path);
  }
}

// The heartbeat moves on only while nothing is waiting, so that whatever was queued or due for a
// retry when Norvane stopped or crashed is found again by the next catch-up.
void Engine::writeHeartbeat() {
  const bool settled = started_ && !guard_.waiting() && queue_.empty() && inFlight_.empty() && retries_.empty() &&
                       !catchUp_.running();
  if (!settled) return;
  caughtUpToNs_ = std::max(caughtUpToNs_, WallClockNs() - kHeartbeatMarginNs);
  try {
    ledger_->setHeartbeatNs(caughtUpToNs_);
  } catch (const NorvaneError& error) {
    warn(error.what());
  }
}

void Engine::pruneLedger() {
  if (settings_.HistoryDays <= 0) return;
  try {
    ledger_->prune(clock_.now().toMSecsSinceEpoch() - settings_.HistoryDays * kDayMs);
  } catch (const NorvaneError& error) {
    warn(error.what());
  }
}

void Engine::directoryLost() {
  DirMonitor1.setActive(false);
  catchUp_.cancel();
  warn("The watched directory \"" + settings_.DirToMonitor + "\" was deleted or moved away: waiting for it to come back.");
  led_ = LedColour::Red;
  statusLine_ = "File monitor is waiting for: " + settings_.DirToMonitor;
  emit stateChanged();
}

void Engine::directoryBack() {
  try {
    DirMonitor1.setActive(true);
  } catch (const NorvaneError&) {
    return guard_.waitAgain();
  }
  led_ = busy_ ? LedColour::Yellow : LedColour::Lime;
  statusLine_ = "File monitor is active on: " + settings_.DirToMonitor;
  debug_.write(" << Watched directory back >>");
  emit stateChanged();
  catchUp();
}

}  // namespace norvane
