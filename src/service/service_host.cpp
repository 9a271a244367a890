/*
 * Drives a service through start pending, running, stop pending and stopped, telling systemd about
 * each state but the last. The status record holds the current state and gates the rest: a stop
 * request counts only while running or stopping, and the end of the work only while stopping.
 * Errors thrown by the work callbacks are caught in one place and turned into a journal entry and
 * a false result, from which the caller picks the way out.
 */
#include "service/service_host.h"

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>

#include "service/service_journal.h"
#include "tools/norvane_error.h"
#include "tools/program_file.h"

namespace norvane {

namespace {

// How long systemd should wait for the next report while the service starts.
constexpr std::chrono::milliseconds kWaitHint{5000};

// The leading line break separates this assignment from the STATUS text it is appended to. systemd
// takes microseconds, so 5000 ms is written as 5000000.
std::string ExtendTimeout(std::chrono::milliseconds wait) {
  return "\nEXTEND_TIMEOUT_USEC=" + std::to_string(std::chrono::microseconds(wait).count());
}

// What systemd hears for each state; the stopped state is the process's exit status. A stop that
// may take longer than systemd's own timeout asks for the time it needs.
std::string NotifyText(ServiceState state, std::chrono::milliseconds stopWait) {
  switch (state) {
    case ServiceState::StartPending:
      return "STATUS=Start pending" + ExtendTimeout(kWaitHint);
    case ServiceState::Running:
      return "READY=1\nSTATUS=Running";
    case ServiceState::StopPending:
      return "STOPPING=1\nSTATUS=Stop pending" + (stopWait.count() > 0 ? ExtendTimeout(stopWait) : std::string());
    default:
      return {};
  }
}

bool IsPending(ServiceState state) { return state == ServiceState::StartPending || state == ServiceState::StopPending; }

}  // namespace

std::uint32_t ServiceStatusRecord::report(ServiceState state) {
  // Compares with the old state, so this must come before state_ is overwritten. From the initial
  // StartPending and 0, a start-pending report gives 1, Running gives 0, and the first StopPending
  // gives 0 again because the state has just changed.
  checkPoint_ = IsPending(state) && state == state_ ? checkPoint_ + 1 : 0;
  state_ = state;
  return checkPoint_;
}

ServiceHost::ServiceHost(ServiceIdentity identity, Work work, QObject* parent)
    : QObject(parent), identity_(std::move(identity)), work_(std::move(work)) {}

void ServiceHost::run() {
  const char* notifySocket = std::getenv("NOTIFY_SOCKET");
  if (!notifySocket || !*notifySocket) {
    WriteJournalError(ProgramFileName(), SystemErrorText(ENOTCONN));
    finish(1);
    return;
  }
  try {
    stopSignals_ = std::make_unique<SignalNotifier>();
  } catch (const std::exception& error) {
    WriteJournalError(ProgramFileName(), error.what());
    finish(1);
    return;
  }
  connect(stopSignals_.get(), &SignalNotifier::received, this, &ServiceHost::requestStop);

  report(ServiceState::StartPending);
  if (!runEngineStep(work_.start, "start")) {
    report(ServiceState::Stopped);
    finish(1);
    return;
  }
  report(ServiceState::Running);
}

void ServiceHost::requestStop() {
  if (status_.state() == ServiceState::Running) {
    // Only the request that leaves Running reports and asks for the wait; a repeated one finds
    // StopPending and goes straight on to Work::stop.
    report(ServiceState::StopPending, work_.stopWait ? work_.stopWait() : std::chrono::milliseconds(0));
  } else if (status_.state() != ServiceState::StopPending) {
    return;
  }
  if (!work_.stop) return workStopped();
  // A failed stop ends the process all the same: systemd would end it a little later anyway.
  if (!runEngineStep([this] { work_.stop([this] { workStopped(); }); }, "stop")) workStopped();
}

void ServiceHost::workStopped() {
  // Lets the end through once: the report below moves the state to Stopped, so a second call, such
  // as one from a stop callback that reported its end and then threw, emits no second finished().
  if (status_.state() != ServiceState::StopPending) return;
  report(ServiceState::Stopped);
  finish(0);
}

bool ServiceHost::runEngineStep(const std::function<void()>& step, const char* operation) {
  try {
    // An empty callback counts as a success, so a service without a start step still reaches
    // Running.
    if (step) step();
    return true;
  } catch (const std::exception& error) {
    WriteJournalError(identity_.ServiceName, std::string("Service failed on ") + operation + ": " + error.what());
    return false;
  }
}

void ServiceHost::report(ServiceState state, std::chrono::milliseconds stopWait) {
  status_.report(state);
  const std::string text = NotifyText(state, stopWait);
  if (text.empty()) return;
  const int result = sd_notify(0, text.c_str());
  // sd_notify returns a negative errno value, hence the changed sign. A failed report is only
  // logged; the state has already been recorded and the run goes on.
  if (result < 0) WriteJournalError(identity_.ServiceName, SystemErrorText(-result));
}

void ServiceHost::finish(int exitStatus) {
  QMetaObject::invokeMethod(
      this, [this, exitStatus] { emit finished(exitStatus); }, Qt::QueuedConnection);
}

}  // namespace norvane
