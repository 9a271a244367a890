#include "processing/loop/engine.h"

#include <sys/stat.h>

#include <QElapsedTimer>
#include <algorithm>
#include <unordered_set>

#include "processing/message_rule.h"
#include "store/mailbox_of.h"
#include "settings/check_settings.h"
#include "settings/spamd_host_list.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"

namespace norvane {

struct Engine::Scan {
  size_t slot = 0;
  std::string path;
  std::optional<FileIdentity> identity;  // of the file when its scan began
  bool alreadyHandled = false;            // the book or a scan under way holds it: nothing is done
  std::string outputFile;
  bool done = false;
  RunResult result;
  std::string error;  // raised inside the run or the analysis: the entry is dropped untouched
  QElapsedTimer started;
  TIniRec settings;  // as the scan began: an Apply meanwhile is for the scans after it
};

namespace {
constexpr int kTickMs = 2000;
}  // namespace

Engine::Engine(const TIniRec& settings, const RuntimePaths& paths, const Clock& clock, UserMessages& messages,
               QObject* parent)
    : QObject(parent),
      settings_(settings),
      paths_(paths),
      messages_(messages),
      debug_(paths.DebugMode, paths.DebugLogFile, clock),
      book_(settings, paths, clock, debug_),
      learning_(settings, [this]() -> Ledger& { return book_.ledger(); }, clock, debug_),
      context_{settings, paths, debug_, clock, &ownFiles_, &book_.ownMark(), &timeline_},
      classifier_(context_),
      run_(context_, classifier_),
      activity_(settings, clock),
      maildirs_(settings) {
  DirMonitor1.setFilterNotification(TFilter{nfFILE_NAME});
  DirMonitor1.setFilterAction(TActionFilter{faADDED, faRENAMED_NEW_NAME});
  connect(&DirMonitor1, &TDirMonitor::OnChange, this, &Engine::DirMonitor1Change);
  connect(&DirMonitor1, &TDirMonitor::Warning, this, &Engine::warn);
  classifier_.privateSpamd().setVoice({[this](const std::string& text) { warn(text); },
                                       [this] { return faces_.statusLine; },
                                       [this](std::string text) { setStatusLine(std::move(text)); }});
  connect(&activity_, &ActivityLog::warning, this, &Engine::warn);
  // Not through warn: that would write to the failing debug log again.
  debug_.setWarningHandler([this](const std::string& text) { emit warning(text); });
  connect(&DirMonitor1, &TDirMonitor::Overflowed, &book_, &MessageBook::catchUp);
  Timer1.setInterval(kTickMs);
  connect(&Timer1, &QTimer::timeout, this, &Engine::ProcessQueue);
  connect(&book_, &MessageBook::due, this, &Engine::QueueMessage);
  connect(&book_, &MessageBook::found, this, &Engine::queueCaughtUp);
  connect(&book_, &MessageBook::heartbeatDue, this, [this] { book_.beat(pumpSettled()); });
  connect(&book_, &MessageBook::warning, this, &Engine::warning);  // the book has written its debug line
  connect(&book_, &MessageBook::foundKnown, &learning_, &Learning::found);
  connect(&learning_, &Learning::learned, &activity_, &ActivityLog::record);
  learning_.setOwnDaemon([this] { return classifier_.privateSpamd().socketPath(); });
  connect(&learning_, &Learning::warning, this, &Engine::warning);  // written to the debug log there
  connect(&guard_, &WatchedDirectoryGuard::lost, this, &Engine::directoryLost);
  connect(&maildirs_, &UnusableMaildirs::warning, this, &Engine::warn);
  connect(&maildirs_, &UnusableMaildirs::usable, this, &Engine::queueCaughtUp);
  connect(&DirMonitor1, &TDirMonitor::RootGone, &guard_, &WatchedDirectoryGuard::watchEnded, Qt::QueuedConnection);
  connect(&guard_, &WatchedDirectoryGuard::back, this, &Engine::directoryBack);

  faces_.totals = book_.storedTotals();
  std::vector<std::pair<QDateTime, AnalysedMessage>> recent;
  for (LedgerActivity& row : book_.recent(std::max(settings_.MaxRecentLogItems, 0)))
    recent.emplace_back(QDateTime::fromMSecsSinceEpoch(row.handledAtMs), std::move(row.message));
  activity_.restore(recent);
}

Engine::~Engine() = default;

void Engine::StartMonitor() {
  if (!CheckSettings(settings_, messages_)) return;
  classifier_.privateSpamd().prepare();  // first: its start is the longest, the rest overlaps it
  for (const std::string& host : UnencryptedNetworkHosts(settings_.SpamdHosts))
    warn("messages to " + host + " cross the network unencrypted");
  // A Maildir's messages arrive in its new/, below the watched directory even when it is one Maildir.
  DirMonitor1.setWatchSubtree(settings_.MonitorSubDirs || UsesMaildir(settings_));
  DirMonitor1.setDirectory(settings_.DirToMonitor);
  DirMonitor1.setActive(true);
  faces_.monitorActive = true;
  guard_.start(settings_.DirToMonitor);
  book_.start(!startedWith_ || !SameClassifier(*startedWith_, settings_));
  startedWith_ = settings_;
  learning_.start();
  Timer1.start();
  faces_.led = LedColour::Lime;
  faces_.statusLine = "File monitor is active on: " + settings_.DirToMonitor;
  debug_.write(" << Start monitor >>");
  showFaces();
}

void Engine::StopMonitor() {
  book_.stop(pumpSettled());
  DirMonitor1.setActive(false);
  faces_.monitorActive = false;
  guard_.stop();
  Timer1.stop();
  faces_.led = LedColour::Red;
  faces_.statusLine = "File monitor is paused.";
  debug_.write(" << Stop monitor >>");
  showFaces();
}

void Engine::setStatusLine(std::string text) {
  faces_.statusLine = std::move(text);
  showFaces();
}

void Engine::DirMonitor1Change(TDirMonitor*, TAction, const std::string& FileName) {
  // Added or renamed to a message name (x.tmp -> x.msg, tmp/x -> new/x); Norvane's own renames
  // are in the ledger.
  debug_.write(" File monitor: ", FileName);
  learning_.arrived(FileName);  // a user's move of a handled message, wherever in a Maildir it lands
  if (!MessageRule::Of(settings_).isMessage(settings_.DirToMonitor, FileName)) return maildirs_.noteRejected(FileName);
  const std::string path = WithSlash(settings_.DirToMonitor) + FileName;
  timeline_.arrived(path);
  QueueMessage(path);
}

bool Engine::QueueMessage(const std::string& Path) {
  debug_.write(" Place in queue: ", Path);
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return false;
  if (book_.holds(IdentityFrom(st), Path)) {
    debug_.write(" Already handled: ", Path);
    return false;
  }
  queue_.append(Path);
  timeline_.queued(Path);
  // An idle loop starts on the next turn of the event loop rather than the next tick, so the
  // first verdict does not wait for the timer; what arrives in the same turn joins that pass.
  if (!busy_ && !passScheduled_ && monitorActive()) {
    passScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      passScheduled_ = false;
      if (monitorActive()) ProcessQueue();
    });
  }
  return true;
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
  scan->settings = settings_;
  scan->outputFile = outputFileFor(scan->slot);
  ::unlink(scan->outputFile.c_str());
  setStatusLine("Processing " + scan->path);
  queue_.markProcessing(row);

  Scan* raw = scan.get();
  if ((raw->identity && alreadyHandled(*raw->identity, raw->path)) || scannedSinceQueued(row)) {
    raw->alreadyHandled = raw->done = true;
    inFlight_.push_back(std::move(scan));
    return true;
  }
  inFlight_.push_back(std::move(scan));
  raw->started.start();
  run_.RunSpamAssassin(raw->path, raw->outputFile, [this, raw](const RunResult& result) {
    // A classifier that ended well but wrote no verdict did not work either.
    const ScanOutcome::Kind kind = result.outcome.kind;
    emit scanFinished(raw->started.nsecsElapsed(),
                      !result.error.empty() || kind == ScanOutcome::Kind::Failed ||
                          (kind == ScanOutcome::Kind::Completed && !HoldsVerdict(raw->outputFile)));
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
  if (scan->result.requeue || scan->result.held) return requeueHead(*scan);
  RunCounters& counters = faces_.counters;
  Count(counters, scan->result.tally);
  Verdict verdict;
  if (scan->error.empty()) {
    try {
      // No spam action without the row that knows what it leaves.
      ownFiles_.setClaim([this, path = scan->path, identity = scan->identity](const struct stat* left) {
        return book_.claim(path, identity, left);
      });
      ProcessingContext began{scan->settings, paths_, debug_, context_.clock, &ownFiles_, context_.ownMark};
      verdict = AnalyseResult(began, scan->path, scan->result.outcome, scan->outputFile, scan->result.message.get());
      if (verdict.record) verdict.record->User = scan->result.user;
    } catch (const std::exception& error) {
      scan->error = error.what();
    }
  }
  const bool raised = !scan->error.empty();
  if (raised) {
    verdict = {Tally::Skipped, scan->error, {}, {}, true};
    emit processingError(verdict.text);
  }
  // The result text stays as the records know it; the administrator hears the system's reason.
  if (!verdict.reason.empty()) emit warning(scan->path + ": " + verdict.text + " " + verdict.reason);
  Count(counters, verdict.tally);
  if (verdict.record)
    activity_.record(*verdict.record);
  else
    activity_.logUnanalysed(scan->path, verdict.text, scan->result.user);
  setLastResult(verdict.text);
  queue_.removeHead();
  ++counters.ProcessedCount;
  ++handledInPass_;
  const LedgerVerdict kind = LedgerKindOf(verdict);
  // The totals count the message once by its outcome, where the run's counters may count one skip twice.
  recordInBook(*scan, verdict, kind,
               TotalsOf(kind, kind == LedgerVerdict::Spam && scan->settings.SpamAction == kIgnoreAction));
  if (kind == LedgerVerdict::Spam || kind == LedgerVerdict::Ham) noteScanned(scan->path);
  if (!scan->result.user.empty()) emit userMessageHandled(scan->result.user, kind);
  UpdateStatistics();
  timeline_.applied(scan->path);
  emit messageProcessed(scan->path, verdict.record ? verdict.record->Points : std::string(), verdict.text);
}

void Engine::recordInBook(const Scan& scan, const Verdict& verdict, LedgerVerdict kind, const RunCounters& raised) {
  faces_.totals += raised;
  const std::vector<std::string> created = ownFiles_.take();
  book_.record({scan.path, scan.identity, created.empty() ? std::string() : created.back(), kind, verdict.text,
                verdict.record, raised, !created.empty(), scan.result.user});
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

// A message still held by its writer goes to the back of the queue untouched, not counted yet;
// one held through every pass waits for a later try.
void Engine::requeueHead(const Scan& scan) {
  queue_.removeHead();
  if (scan.result.held)
    book_.retryHeld(scan.path);
  else
    queue_.append(scan.path);
  setLastResult(scan.result.text);
}

void Engine::finishPass() {
  if (queue_.empty()) scannedBefore_.clear();  // no entry is left that was queued before them
  faces_.statusLine = "Idle.";
  if (monitorActive()) faces_.led = LedColour::Lime;
  busy_ = false;
  handledInPass_ = 0;
  showFaces();
  emit passFinished();
}

// Nothing is queued or in hand, and the watched directory is watched: the book may move its
// heartbeat on.
bool Engine::pumpSettled() const { return !guard_.waiting() && queue_.empty() && inFlight_.empty(); }

// What the watcher queued meanwhile stays where it is: a second entry could find its file gone.
void Engine::queueCaughtUp(const std::vector<std::string>& paths) {
  std::unordered_set<std::string> queued;
  for (size_t row = 0; row < queue_.size(); ++row) queued.insert(queue_.path(row));
  for (const std::string& path : paths) {
    if (queued.count(path)) continue;
    timeline_.arrived(path);
    QueueMessage(path);
  }
}

void Engine::UpdateStatistics() {
  faces_.spamMeter = SpamMeterPercent(faces_.counters.SpamCount, faces_.counters.ProcessedCount);
  showFaces();
}

void Engine::setLed(LedColour colour) {
  faces_.led = colour;
  showFaces();
}

void Engine::setLastResult(std::string text) {
  faces_.lastResult = std::move(text);
  showFaces();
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

bool Engine::alreadyHandled(const FileIdentity& file, const std::string& path) {
  const auto inHand = [&](const std::unique_ptr<Scan>& scan) {
    return !scan->alreadyHandled && scan->identity && scan->identity->sameFile(file) &&
           MailboxOf(scan->path) == MailboxOf(path);
  };
  return book_.holds(file, path) || book_.awaitsRetry(file, path) ||
         std::any_of(inFlight_.begin(), inFlight_.end(), inHand);
}

void Engine::directoryLost() {
  DirMonitor1.setActive(false);
  book_.cancelCatchUp();
  warn("The watched directory \"" + settings_.DirToMonitor + "\" was deleted or moved away: waiting for it to come back.");
  faces_.led = LedColour::Red;
  faces_.statusLine = "File monitor is waiting for: " + settings_.DirToMonitor;
  showFaces();
}

void Engine::directoryBack() {
  try {
    DirMonitor1.setActive(true);
  } catch (const NorvaneError&) {
    return guard_.waitAgain();
  }
  faces_.led = busy_ ? LedColour::Yellow : LedColour::Lime;
  faces_.statusLine = "File monitor is active on: " + settings_.DirToMonitor;
  debug_.write(" << Watched directory back >>");
  showFaces();
  book_.catchUp();
}

}  // namespace norvane
