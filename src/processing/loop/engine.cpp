#include "processing/loop/engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "processing/verdict/analyse_result.h"
#include "settings/check_settings.h"

namespace norvane {

struct Engine::Scan {
  size_t slot = 0;
  std::string path;
  std::string outputFile;
  bool done = false;
  RunResult result;
  std::string error;  // raised inside the run: the entry is dropped untouched
};

namespace {
constexpr int kTickMs = 2000;
constexpr int kMaxParallelScans = 16;

// The extension is the text from the last dot of the name, when that dot is in the last path component.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos && slash > dot) return {};
  return name.substr(dot);
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string result(real);
  std::free(real);
  return result;
}
}  // namespace

Engine::Engine(const TIniRec& settings, const RuntimePaths& paths, const Clock& clock, UserMessages& messages,
               QObject* parent)
    : QObject(parent),
      settings_(settings),
      paths_(paths),
      messages_(messages),
      debug_(paths.DebugMode, paths.DebugLogFile, clock),
      context_{settings, paths, debug_, clock},
      classifier_(context_),
      run_(context_, classifier_),
      activity_(settings, clock) {
  DirMonitor1.setFilterNotification(TFilter{nfFILE_NAME});
  DirMonitor1.setFilterAction(TActionFilter{faADDED});
  connect(&DirMonitor1, &TDirMonitor::OnChange, this, &Engine::DirMonitor1Change);
  connect(&DirMonitor1, &TDirMonitor::Warning, this,
          [this](const std::string& text) { debug_.write(" File monitor warning: ", text); });
  Timer1.setInterval(kTickMs);
  connect(&Timer1, &QTimer::timeout, this, &Engine::ProcessQueue);
}

Engine::~Engine() = default;

void Engine::StartMonitor() {
  if (!CheckSettings(settings_, messages_)) return;
  DirMonitor1.setWatchSubtree(settings_.MonitorSubDirs);
  DirMonitor1.setDirectory(settings_.DirToMonitor);
  DirMonitor1.setActive(true);
  context_.ownFiles = moveDirInsideWatchedTree() ? &ownFiles_ : nullptr;
  Timer1.start();
  led_ = LedColour::Lime;
  statusLine_ = "File monitor is active on: " + settings_.DirToMonitor;
  debug_.write(" << Start monitor >>");
  emit stateChanged();
}

void Engine::StopMonitor() {
  DirMonitor1.setActive(false);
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
  debug_.write(" File monitor: ", FileName);
  if (ExtensionOf(FileName) != settings_.MessageExtention) return;
  QueueMessage(WithSlash(settings_.DirToMonitor) + FileName);
}

void Engine::QueueMessage(const std::string& Path) {
  debug_.write(" Place in queue: ", Path);
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return;
  if (ownFiles_.take(Path)) return;
  queue_.append(Path);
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

bool Engine::launchNext() {
  const size_t row = inFlight_.size();
  const size_t limit = static_cast<size_t>(std::clamp(settings_.ParallelScans, 1, kMaxParallelScans));
  if (row >= queue_.size() || row >= limit) return false;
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
  scan->outputFile = outputFileFor(scan->slot);
  ::unlink(scan->outputFile.c_str());
  setStatusLine("Processing " + scan->path);
  queue_.markProcessing(row);

  Scan* raw = scan.get();
  inFlight_.push_back(std::move(scan));
  try {
    run_.RunSpamAssassin(raw->path, raw->outputFile, [this, raw](const RunResult& result) {
      raw->result = result;
      raw->done = true;
      setLastResult(result.text);
      pump();
    });
  } catch (const std::exception& error) {
    raw->error = error.what();
    raw->done = true;
  }
  return true;
}

void Engine::applyHead() {
  const std::unique_ptr<Scan> scan = std::move(inFlight_.front());
  inFlight_.pop_front();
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
  if (!scan->error.empty()) {
    verdict = {Tally::Skipped, scan->error, {}};
    emit processingError(verdict.text);
  }
  Count(counters_, verdict.tally);
  if (verdict.record) activity_.record(*verdict.record);
  setLastResult(verdict.text);
  queue_.removeHead();
  slotUsed_[scan->slot] = false;
  ++counters_.ProcessedCount;
  ++handledInPass_;
  UpdateStatistics();
  emit messageProcessed(scan->path, verdict.record ? verdict.record->Points : std::string(), verdict.text);
}

// A message still held by its writer goes to the back of the queue untouched, not counted yet.
void Engine::requeueHead(const Scan& scan) {
  queue_.removeHead();
  slotUsed_[scan.slot] = false;
  queue_.append(scan.path);
  setLastResult(scan.result.text);
}

void Engine::finishPass() {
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

// Only then can the move action's output be reported back to us by the watcher.
bool Engine::moveDirInsideWatchedTree() const {
  const std::string watched = RealPath(settings_.DirToMonitor);
  const std::string move = RealPath(settings_.MoveDir);
  if (watched.empty() || move.empty()) return false;
  if (move == watched) return true;
  return settings_.MonitorSubDirs && move.rfind(WithSlash(watched), 0) == 0;
}

}  // namespace norvane
