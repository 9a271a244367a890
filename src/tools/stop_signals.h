#pragma once

// Stop signals delivered to the event loop: a handler writes the signal number into
// a pipe, and a QSocketNotifier on the pipe's other end emits received() in the loop.
// A signal that comes while no notifier takes it, after HoldSignals, waits for the first
// notifier that takes it.

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <vector>

#include "tools/run_signals.h"
#include "tools/unique_fd.h"

namespace norvane {

// Installs the handler for each of signalNumbers, so that from now on each one waits for its
// notifier instead of ending the process half-way through its start. Call it before anything
// that must not be cut short; no pipe or Qt object is needed yet. Raises NorvaneError with the
// system error when a handler cannot be installed. Main thread.
void HoldSignals(const std::vector<int>& signalNumbers);

class SignalNotifier final : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers of the signals with that role (kRunSignals). Raises NorvaneError
  // with the system error when the pipe or a handler cannot be set up. Only one may take a
  // given signal at a time. A signal held since HoldSignals is received on the next turn of the
  // event loop. Main thread.
  explicit SignalNotifier(SignalRole role = SignalRole::Stop, QObject* parent = nullptr);
  // The same for the signals given.
  explicit SignalNotifier(const std::vector<int>& signalNumbers, QObject* parent = nullptr);
  // Puts the handlers back as they were before.
  ~SignalNotifier() override;

 signals:
  void received(int signalNumber);

 private:
  void readPending();
  void restoreHandlers();
  void releaseSignals();

  UniqueFd readEnd_;
  UniqueFd writeEnd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::pair<int, struct sigaction>> previous_;
  std::vector<int> taken_;
};

}  // namespace norvane
