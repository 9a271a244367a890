/*
 * Polls a condition while keeping Qt's events flowing; it is tested before the deadline, so one
 * that already holds succeeds even with a zero timeout.
 */
#include "testsupport/wait_for.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace norvane::test {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents() leaves deleteLater() requests pending, so they are delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace norvane::test
