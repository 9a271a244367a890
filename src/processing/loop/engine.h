#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/dir_monitor.h"
#include "processing/loop/message_queue.h"
#include "processing/own_files.h"
#include "processing/processing_context.h"
#include "processing/records/activity_log.h"
#include "processing/records/debug_log.h"
#include "processing/records/run_counters.h"
#include "processing/scan/classifier_choice.h"
#include "processing/scan/spamassassin_run.h"
#include "settings/user_messages.h"

namespace norvane {

enum class LedColour { Red, Lime, Yellow };

// The working heart of Norvane, the same in the window, the console and the service:
// the watcher, the queue and the timer-driven loop that scans each message, acts on
// the verdict and records it. Everything runs on the main thread.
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
  bool monitorActive() const { return DirMonitor1.Active(); }

  void DirMonitor1Change(TDirMonitor* sender, TAction Action, const std::string& FileName);
  void QueueMessage(const std::string& Path);
  // One tick of the loop: starts a pass when messages wait and none is under way.
  void ProcessQueue();
  bool busy() const { return busy_; }

  MessageQueue& queue() { return queue_; }
  ActivityLog& activity() { return activity_; }
  const TIniRec& settings() const { return settings_; }
  const RunCounters& counters() const { return counters_; }
  const std::string& statusLine() const { return statusLine_; }
  const std::string& lastResult() const { return lastResult_; }
  LedColour led() const { return led_; }
  int spamMeter() const { return spamMeter_; }
  void setStatusLine(std::string text);

  // For tests: a shorter tick than 2000 ms.
  void setTimerInterval(std::chrono::milliseconds interval) { Timer1.setInterval(interval); }
  SpamAssassinRun& scanRun() { return run_; }

 signals:
  void stateChanged();       // status line, last result, LED or monitor state
  void statisticsChanged();  // the counters and the spam meter
  // One handled queue entry: the points text (empty without a record) and the final result text.
  void messageProcessed(const std::string& path, const std::string& points, const std::string& result);
  // An error raised inside a pass; the entry was dropped and the pass went on.
  void processingError(const std::string& text);
  void passFinished();

 private:
  struct Scan;

  void pump();
  bool launchNext();
  void applyHead();
  void requeueHead(const Scan& scan);
  void finishPass();
  void UpdateStatistics();
  void setLed(LedColour colour);
  void setLastResult(std::string text);
  std::string outputFileFor(size_t slot) const;
  bool moveDirInsideWatchedTree() const;

  const TIniRec& settings_;
  const RuntimePaths& paths_;
  UserMessages& messages_;
  DebugLog debug_;
  OwnFiles ownFiles_;
  ProcessingContext context_;
  ClassifierChoice classifier_;
  SpamAssassinRun run_;
  MessageQueue queue_;
  ActivityLog activity_;
  TDirMonitor DirMonitor1;
  QTimer Timer1;

  bool busy_ = false;
  bool pumping_ = false;
  size_t handledInPass_ = 0;
  std::deque<std::unique_ptr<Scan>> inFlight_;  // scans of the queue's first entries, in queue order
  std::vector<bool> slotUsed_;
  std::string statusLine_ = "Idle.";
  std::string lastResult_;
  LedColour led_ = LedColour::Red;
  RunCounters counters_;
  int spamMeter_ = 0;
};

}  // namespace norvane
