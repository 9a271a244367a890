/*
 * Carries signals from a handler into the Qt event loop through a pipe. The handler finds the
 * pipe's write end in a table indexed by signal number, shared by all notifiers, and sets a held
 * flag when the slot is -1. A notifier first claims its slots, then installs the handlers, and
 * last replays what was held. Teardown runs the other way: handlers back first, then the slots.
 */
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
// A signal that came while no notifier took it, for the next one that does.
std::atomic<bool> g_held[NSIG];

// Static atomics start at 0, which is a valid descriptor number, so the slots are set to -1 before
// any notifier claims one.
struct WriteEndsCleared {
  WriteEndsCleared() {
    for (auto& end : g_writeEnds) end = -1;
  }
} g_writeEndsCleared;

extern "C" void WriteSignalNumber(int signalNumber) {
  // write may change errno while the interrupted code is still about to read its own.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  const int fd = g_writeEnds[signalNumber].load();
  // A full pipe already holds a wake-up, so a lost byte loses nothing that matters.
  if (fd >= 0) {
    const ssize_t written = ::write(fd, &byte, 1);
    static_cast<void>(written);
  } else {
    g_held[signalNumber] = true;
  }
  errno = savedErrno;
}

void InstallHandler(int signalNumber, struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = WriteSignalNumber;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(signalNumber, &action, old) != 0) RaiseSystemError(errno);
}

}  // namespace

SignalNotifier::SignalNotifier(SignalRole role, QObject* parent) : SignalNotifier(SignalsFor(role), parent) {}

SignalNotifier::SignalNotifier(const std::vector<int>& signalNumbers, QObject* parent) : QObject(parent) {
  int ends[2];
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and the loop in readPending
  // ends once the pipe is empty.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) RaiseSystemError(errno);
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
  for (const int signalNumber : signalNumbers) {
    int expected = -1;
    // The slot is claimed only if it still holds -1. A number listed twice fails here too, since
    // its slot then holds our own descriptor.
    if (!g_writeEnds[signalNumber].compare_exchange_strong(expected, writeEnd_.get())) {
      releaseSignals();
      throw std::logic_error("only one SignalNotifier may take a signal at a time");
    }
    taken_.push_back(signalNumber);
  }

  notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalNotifier::readPending);

  for (const int signalNumber : signalNumbers) {
    struct sigaction old {};
    try {
      InstallHandler(signalNumber, &old);
    } catch (const NorvaneError&) {
      // previous_ and taken_ list just what succeeded so far, so this undoes exactly that much;
      // the destructor does not run for a constructor that throws.
      restoreHandlers();
      releaseSignals();
      throw;
    }
    previous_.emplace_back(signalNumber, old);
  }
  for (const int signalNumber : signalNumbers) {
    // exchange clears the flag as it reads it, so a signal that came three times while held is
    // replayed once.
    if (g_held[signalNumber].exchange(false)) WriteSignalNumber(signalNumber);
  }
}

void HoldSignals(const std::vector<int>& signalNumbers) {
  for (const int signalNumber : signalNumbers) InstallHandler(signalNumber, nullptr);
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
  // After HoldSignals the old handler is WriteSignalNumber itself, so putting it back makes later
  // signals wait for the next notifier.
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
