#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/dir_monitor.h"
#include "processing/book/message_book.h"
#include "processing/learning/learning.h"
#include "processing/loop/classifier_choice.h"
#include "processing/loop/faces_state.h"
#include "processing/loop/message_queue.h"
#include "processing/loop/watched_directory_guard.h"
#include "processing/maildirs/unusable_maildirs.h"
#include "processing/own_files.h"
#include "processing/processing_context.h"
#include "processing/records/activity_log.h"
#include "processing/records/debug_log.h"
#include "processing/scan/spamassassin_run.h"
#include "processing/verdict/analyse_result.h"
#include "settings/same_classifier.h"
#include "settings/user_messages.h"

namespace norvane {

// The working heart of Norvane, the same in the window, the console and the service: the watcher,
// the queue and the pump that scans each message, acts on the verdict in queue order and records
// it. What was handled before, the heartbeat, the catch-up and the retries are the message book's
// (book()); what the faces show is one value (faces()). Main thread.
class Engine final : public QObject {
  Q_OBJECT

 public:
  // Nothing starts until StartMonitor. The settings record is read live (Apply changes it).
  // Raises NorvaneError when the ledger holds what cannot be read.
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
  bool monitorActive() const { return faces_.monitorActive; }

  void DirMonitor1Change(TDirMonitor* sender, TAction Action, const std::string& FileName);
  // False when nothing was queued: no file at Path, or one the ledger holds as handled.
  bool QueueMessage(const std::string& Path);
  // One tick of the loop: starts a pass when messages wait and none is under way.
  void ProcessQueue();
  bool busy() const { return busy_; }

  MessageQueue& queue() { return queue_; }
  size_t queueLength() const { return queue_.size(); }
  size_t scansInFlight() const;  // classifier runs under way, not those waiting to be applied
  ActivityLog& activity() { return activity_; }
  MessageBook& book() { return book_; }
  const MessageBook& book() const { return book_; }
  Learning& learning() { return learning_; }
  const Learning& learning() const { return learning_; }
  const TIniRec& settings() const { return settings_; }
  const FacesState& faces() const { return faces_; }
  void setStatusLine(std::string text);

  // For tests: a shorter tick than 2000 ms.
  void setTimerInterval(std::chrono::milliseconds interval) { Timer1.setInterval(interval); }
  SpamAssassinRun& scanRun() { return run_; }
  WatchedDirectoryGuard& directoryGuard() { return guard_; }
  UnusableMaildirs& unusableMaildirs() { return maildirs_; }

 signals:
  void facesChanged(const norvane::FacesState& faces);
  // One handled queue entry: the points text (empty without a record) and the final result text.
  void messageProcessed(const std::string& path, const std::string& points, const std::string& result);
  // An error raised inside a pass; the entry was dropped and the pass went on.
  void processingError(const std::string& text);
  void passFinished();
  // One handled message of a user by UserFromPath (none for nobody's) and what it came to.
  void userMessageHandled(const std::string& user, norvane::LedgerVerdict verdict);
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
  void recordInBook(const Scan& scan, const Verdict& verdict, LedgerVerdict kind, const RunCounters& raised);
  bool scannedSinceQueued(size_t row) const;
  void noteScanned(const std::string& path);
  void finishPass();
  bool pumpSettled() const;
  void queueCaughtUp(const std::vector<std::string>& paths);
  void UpdateStatistics();
  void setLed(LedColour colour);
  void setLastResult(std::string text);
  void showFaces() { emit facesChanged(faces_); }
  std::string outputFileFor(size_t slot) const;
  void warn(const std::string& text);
  bool alreadyHandled(const FileIdentity& file, const std::string& path);
  void directoryLost();
  void directoryBack();

  const TIniRec& settings_;
  const RuntimePaths& paths_;
  UserMessages& messages_;
  DebugLog debug_;
  MessageTimeline timeline_{debug_};
  MessageBook book_;
  Learning learning_;  // what users' moves teach
  OwnFiles ownFiles_;
  ProcessingContext context_;
  ClassifierChoice classifier_;
  SpamAssassinRun run_;
  MessageQueue queue_;
  ActivityLog activity_;
  TDirMonitor DirMonitor1;
  QTimer Timer1;
  WatchedDirectoryGuard guard_;
  UnusableMaildirs maildirs_;

  bool busy_ = false;
  bool pumping_ = false;
  bool passScheduled_ = false;  // a pass starts on the next turn of the event loop
  size_t handledInPass_ = 0;
  std::deque<std::unique_ptr<Scan>> inFlight_;  // scans of the queue's first entries, in queue order
  // Paths scanned in this run, with the queue's next sequence number at that moment: an entry
  // numbered below it was queued before, and the scan has served it.
  std::unordered_map<std::string, uint64_t> scannedBefore_;
  std::vector<bool> slotUsed_;
  FacesState faces_;
  std::optional<TIniRec> startedWith_;  // the settings of the last start: a changed classifier retries
};

}  // namespace norvane
