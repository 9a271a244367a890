#include "tools/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "tools/norvane_error.h"

namespace norvane {

namespace {

// Each signal's write end for the handler; -1 while no notifier takes the signal.
std::atomic<int> g_writeEnds[NSIG];

struct WriteEndsCleared {
  WriteEndsCleared() {
    for (auto& end : g_writeEnds) end = -1;
  }
} g_writeEndsCleared;

extern "C" void WriteSignalNumber(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  const int fd = g_writeEnds[signalNumber].load();
  // A full pipe already holds a wake-up, so a lost byte loses nothing that matters.
  if (fd >= 0) {
    const ssize_t written = ::write(fd, &byte, 1);
    static_cast<void>(written);
  }
  errno = savedErrno;
}

}  // namespace

SignalNotifier::SignalNotifier(SignalRole role, QObject* parent) : SignalNotifier(SignalsFor(role), parent) {}

SignalNotifier::SignalNotifier(const std::vector<int>& signalNumbers, QObject* parent) : QObject(parent) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) RaiseSystemError(errno);
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
  for (const int signalNumber : signalNumbers) {
    int expected = -1;
    if (!g_writeEnds[signalNumber].compare_exchange_strong(expected, writeEnd_.get())) {
      releaseSignals();
      throw std::logic_error("only one SignalNotifier may take a signal at a time");
    }
    taken_.push_back(signalNumber);
  }

  notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalNotifier::readPending);

  struct sigaction action {};
  action.sa_handler = WriteSignalNumber;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : signalNumbers) {
    struct sigaction old {};
    if (::sigaction(signalNumber, &action, &old) != 0) {
      const int error = errno;
      restoreHandlers();
      releaseSignals();
      RaiseSystemError(error);
    }
    previous_.emplace_back(signalNumber, old);
  }
}

SignalNotifier::~SignalNotifier() {
  restoreHandlers();
  releaseSignals();
}

void SignalNotifier::releaseSignals() {
  for (const int signalNumber : taken_) g_writeEnds[signalNumber] = -1;
  taken_.clear();
}

void SignalNotifier::restoreHandlers() {
  for (const auto& [signalNumber, old] : previous_) ::sigaction(signalNumber, &old, nullptr);
  previous_.clear();
}

void SignalNotifier::readPending() {
  unsigned char bytes[64];
  ssize_t count;
  while ((count = ::read(readEnd_.get(), bytes, sizeof bytes)) > 0)
    for (ssize_t i = 0; i < count; ++i) emit received(bytes[i]);
}

}  // namespace norvane
