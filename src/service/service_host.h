#pragma once

// The service run: tells systemd the service's state around the engine's start and
// stop, and ends the run on SIGTERM or SIGINT (or requestStop, the "Stop NT service" path).

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "service/service_identity.h"
#include "service/service_state.h"
#include "tools/stop_signals.h"

namespace norvane {

// The state reported last and its check point, kept for the whole process. Before the
// first report they are StartPending and 0, so the first start-pending report carries 1.
class ServiceStatusRecord {
 public:
  // Records a report and returns its check point: one more than the last one when the
  // same pending state is reported again, else 0.
  std::uint32_t report(ServiceState state);
  ServiceState state() const { return state_; }
  std::uint32_t checkPoint() const { return checkPoint_; }

 private:
  ServiceState state_ = ServiceState::StartPending;
  std::uint32_t checkPoint_ = 0;
};

class ServiceHost final : public QObject {
  Q_OBJECT

 public:
  // What the service runs: a service has no window, only the engine.
  struct Work {
    using Stopped = std::function<void()>;
    // Sets up the engine and starts the monitor. A NorvaneError (or any other exception)
    // raised here ends the service run with exit status 1.
    std::function<void()> start;
    // Asked at each stop request: the first lets the work wind down, a further one asks it to end
    // at once. The work calls stopped once it has ended, inside the call or later from the event
    // loop; it saves nothing. An exception raised here ends the run at once.
    std::function<void(const Stopped& stopped)> stop;
    // The longest the work may take to wind down; systemd is asked to wait that long (on top of
    // its own stop timeout) when the stop begins.
    std::function<std::chrono::milliseconds()> stopWait;
  };

  // Main thread. Either callback may be empty.
  ServiceHost(ServiceIdentity identity, Work work, QObject* parent = nullptr);

  // Reports start pending (with the wait hint as EXTEND_TIMEOUT_USEC), runs Work::start,
  // reports READY=1, then waits for a stop in the event loop. Without NOTIFY_SOCKET the
  // process was not started by systemd: the journal gets the error under the program
  // file's name and the run ends with exit status 1. Never raises; main thread.
  void run();

  // "Stop NT service": the same path as SIGTERM. Reports stop pending at the first request and
  // passes every request to Work::stop; ignored unless running or stopping. Main thread.
  void requestStop();

  const ServiceStatusRecord& status() const { return status_; }

 signals:
  // The run is over: 0 after a stop, 1 when it could not start. Always queued, so it can
  // be connected to QCoreApplication::exit before the event loop runs.
  void finished(int exitStatus);

 private:
  // Runs one work callback; an error becomes the journal entry "Service failed on <operation>: ...".
  bool runEngineStep(const std::function<void()>& step, const char* operation);
  void report(ServiceState state, std::chrono::milliseconds stopWait = {});
  void workStopped();
  void finish(int exitStatus);

  ServiceIdentity identity_;
  Work work_;
  ServiceStatusRecord status_;
  std::unique_ptr<SignalNotifier> stopSignals_;
};

}  // namespace norvane
