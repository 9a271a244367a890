#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/dir_monitor.h"
#include "processing/ledger/catch_up_walk.h"
#include "processing/ledger/ledger.h"
#include "processing/loop/message_queue.h"
#include "processing/loop/retry_schedule.h"
#include "processing/loop/watched_directory_guard.h"
#include "processing/own_files.h"
#include "processing/processing_context.h"
#include "processing/records/activity_log.h"
#include "processing/records/debug_log.h"
#include "processing/records/run_counters.h"
#include "processing/scan/classifier_choice.h"
#include "processing/scan/spamassassin_run.h"
#include "processing/verdict/analyse_result.h"
#include "settings/user_messages.h"

namespace norvane {

enum class LedColour { Red, Lime, Yellow };

// The working heart of Norvane, the same in the window, the console and the service:
// the watcher, the queue and the timer-driven loop that scans each message, acts on
// the verdict and records it, in the message ledger too, so that each message is scanned once:
// what arrived while it was not watching is caught up. Everything runs on the main thread.
class Engine final : public QObject {
  Q_OBJECT

 public:
  // Nothing starts until StartMonitor. The settings record is read live (Apply changes it).
  Engine(const TIniRec& settings, const RuntimePaths& paths, const Clock& clock, UserMessages& messages,
         QObject* parent = nullptr);
  ~Engine() override;

  // Checks the settings and starts the watcher and the timer; raises NorvaneError when
  // the watcher cannot be activated (the engine then stays stopped).
  void StartMonitor();
  void StopMonitor();
  // Ends the scans in hand at once; their messages stay untouched and count as skipped. For a
  // stop that cannot wait. The engine takes no further scans after it.
  void EndScansNow() { run_.stopAll(); }
  // True from StartMonitor to StopMonitor, also while the watched directory is gone and awaited.
  bool monitorActive() const { return started_; }

  void DirMonitor1Change(TDirMonitor* sender, TAction Action, const std::string& FileName);
  void QueueMessage(const std::string& Path);
  // One tick of the loop: starts a pass when messages wait and none is under way.
  void ProcessQueue();
  bool busy() const { return busy_; }

  MessageQueue& queue() { return queue_; }
  size_t queueLength() const { return queue_.size(); }
  size_t scansInFlight() const;  // classifier runs under way, not those waiting to be applied
  ActivityLog& activity() { return activity_; }
  Ledger& ledger() { return *ledger_; }
  const TIniRec& settings() const { return settings_; }
  const RunCounters& counters() const { return counters_; }
  const RunCounters& totals() const { return totals_; }  // since the ledger was made
  const std::string& statusLine() const { return statusLine_; }
  const std::string& lastResult() const { return lastResult_; }
  LedColour led() const { return led_; }
  int spamMeter() const { return spamMeter_; }
  void setStatusLine(std::string text);

  // For tests: a shorter tick than 2000 ms.
  void setTimerInterval(std::chrono::milliseconds interval) { Timer1.setInterval(interval); }
  SpamAssassinRun& scanRun() { return run_; }
  RetrySchedule& retries() { return retries_; }
  WatchedDirectoryGuard& directoryGuard() { return guard_; }
  bool catchingUp() const { return catchUp_.running(); }

 signals:
  void stateChanged();       // status line, last result, LED or monitor state
  void statisticsChanged();  // the counters and the spam meter
  // One handled queue entry: the points text (empty without a record) and the final result text.
  void messageProcessed(const std::string& path, const std::string& points, const std::string& result);
  // An error raised inside a pass; the entry was dropped and the pass went on.
  void processingError(const std::string& text);
  void passFinished();
  // One classifier run ended after tookNs; failed: it gave no verdict.
  void scanFinished(std::int64_t tookNs, bool failed);
  // Something the administrator should know: changes went unreported, the watched directory
  // went away, a message was given up, the ledger cannot be written, a spam action's file step
  // failed (the message's path, the result text and the system's reason).
  void warning(const std::string& text);

 private:
  struct Scan;

  void pump();
  bool launchNext();
  void applyHead();
  void requeueHead(const Scan& scan);
  bool scannedSinceQueued(size_t row) const;
  void noteScanned(const std::string& path);
  void finishPass();
  void UpdateStatistics();
  void setLed(LedColour colour);
  void setLastResult(std::string text);
  std::string outputFileFor(size_t slot) const;
  void warn(const std::string& text);
  bool alreadyHandled(const FileIdentity& file) const;
  void recordInLedger(const Scan& scan, const Verdict& verdict, bool raised);
  void catchUp();
  void caughtUp(const std::vector<FoundMessage>& found);
  void writeHeartbeat();
  void pruneLedger();
  void directoryLost();
  void directoryBack();

  const TIniRec& settings_;
  const RuntimePaths& paths_;
  UserMessages& messages_;
  const Clock& clock_;
  DebugLog debug_;
  std::string ledgerTrouble_;  // why the ledger lives in memory only, said at start
  std::unique_ptr<Ledger> ledger_;
  OwnFiles ownFiles_;
  ProcessingContext context_;
  ClassifierChoice classifier_;
  SpamAssassinRun run_;
  MessageQueue queue_;
  ActivityLog activity_;
  TDirMonitor DirMonitor1;
  QTimer Timer1;
  CatchUpWalk catchUp_;
  RetrySchedule retries_;
  WatchedDirectoryGuard guard_;
  QTimer heartbeatTimer_;
  QTimer pruneTimer_;

  bool started_ = false;
  std::int64_t caughtUpToNs_ = 0;  // the heartbeat: every arrival before it was handled
  bool busy_ = false;
  bool pumping_ = false;
  bool passScheduled_ = false;  // a pass starts on the next turn of the event loop
  size_t handledInPass_ = 0;
  std::deque<std::unique_ptr<Scan>> inFlight_;  // scans of the queue's first entries, in queue order
  // Paths scanned in this run, with the queue's next sequence number at that moment: an entry
  // numbered below it was queued before, and the scan has served it.
  std::unordered_map<std::string, uint64_t> scannedBefore_;
  std::vector<bool> slotUsed_;
  std::string statusLine_ = "Idle.";
  std::string lastResult_;
  LedColour led_ = LedColour::Red;
  RunCounters counters_;
  RunCounters totals_;
  int spamMeter_ = 0;
};

}  // namespace norvane
