#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <vector>

#include "monitor/change_dispatcher.h"

namespace norvane {

// The reader of a monitor session: whenever the inotify descriptor turns readable it drains it
// (non-blocking reads until the queue is empty) and hands the batch to the dispatcher; a move
// the dispatcher holds back is released by the next batch or after kHoldMs. While a batch is being
// dispatched it reads nothing, so a handler that runs a nested event loop is not re-entered.
// Main thread; nothing raises.
class TProcessMonitor {
 public:
  static constexpr int kHoldMs = 50;

  // Borrows both; they outlive the reader.
  TProcessMonitor(int inotifyFd, ChangeDispatcher& dispatcher);
  TProcessMonitor(const TProcessMonitor&) = delete;
  TProcessMonitor& operator=(const TProcessMonitor&) = delete;

  // Reads and dispatches nothing more; call before the descriptor is closed.
  void Stop();

 private:
  void ReadChanges();
  void ReleaseHeld();
  template <typename Work>
  void RunExclusive(Work work);

  int fd_;
  ChangeDispatcher& dispatcher_;
  QSocketNotifier notifier_;
  QTimer holdTimer_;
  std::vector<char> buffer_;
  bool busy_ = false;
  bool stopped_ = false;
};

}  // namespace norvane
