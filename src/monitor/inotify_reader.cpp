/*
 * Reads the inotify descriptor when the event loop finds it readable and hands the records to the
 * dispatcher as one batch. When the dispatcher holds back half a move, a timer flushes it unless a
 * further read settles it first. While the dispatcher works, the notifier is off and busy_ is set,
 * so a handler running a nested event loop cannot enter it again.
 */
#include "monitor/inotify_reader.h"

#include <unistd.h>

#include <cerrno>

namespace norvane {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// A writer faster than the reader must not keep the event loop from everything else.
constexpr int kMaxReadsPerWakeup = 16;

}  // namespace

TProcessMonitor::TProcessMonitor(int inotifyFd, ChangeDispatcher& dispatcher)
    : fd_(inotifyFd), dispatcher_(dispatcher), notifier_(inotifyFd, QSocketNotifier::Read), buffer_(kBufferSize) {
  holdTimer_.setSingleShot(true);
  holdTimer_.setInterval(kHoldMs);
  QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { ReadChanges(); });
  QObject::connect(&holdTimer_, &QTimer::timeout, [this] { ReleaseHeld(); });
}

void TProcessMonitor::Stop() {
  stopped_ = true;
  notifier_.setEnabled(false);
  holdTimer_.stop();
}

template <typename Work>
void TProcessMonitor::RunExclusive(Work work) {
  busy_ = true;
  notifier_.setEnabled(false);
  work();
  busy_ = false;
  // A handler may have called Stop during the work; the notifier must then stay off.
  if (!stopped_) notifier_.setEnabled(true);
}

void TProcessMonitor::ReadChanges() {
  std::vector<InotifyEvent> events;
  bool drained = false;
  for (int reads = 0; reads < kMaxReadsPerWakeup; ++reads) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      AppendInotifyEvents(buffer_.data(), static_cast<std::size_t>(n), events);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Only EAGAIN shows that the queue is empty; after 16 successful reads drained stays false.
      drained = n < 0 && errno == EAGAIN;
      break;
    }
  }
  if (events.empty()) return;
  bool holding = false;
  RunExclusive([&] { holding = dispatcher_.DispatchChanges(std::move(events), drained); });
  if (stopped_) return;
  if (holding) {
    holdTimer_.start();
  } else {
    holdTimer_.stop();
  }
}

void TProcessMonitor::ReleaseHeld() {
  // The timer is single-shot, so a postponed flush has to start it again.
  if (busy_) return holdTimer_.start();  // inside a handler's nested event loop: later
  RunExclusive([&] { dispatcher_.FlushHeld(); });
}

}  // namespace norvane
