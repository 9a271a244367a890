#pragma once

// The signals a run answers, named once: the handlers take them from here, and the
// documentation test checks that README.md and the manual page name each one.

#include <csignal>
#include <vector>

namespace norvane {

enum class SignalRole {
  Stop,    // the scans in hand finish, a second one ends them
  Reload,  // norvane.ini is read and checked again
};

struct RunSignal {
  int number;
  const char* name;
  SignalRole role;
};

inline constexpr RunSignal kRunSignals[] = {
    {SIGTERM, "SIGTERM", SignalRole::Stop},
    {SIGINT, "SIGINT", SignalRole::Stop},
    {SIGHUP, "SIGHUP", SignalRole::Reload},
};

// The numbers of the signals with that role. Cannot fail; any thread.
inline std::vector<int> SignalsFor(SignalRole role) {
  std::vector<int> numbers;
  for (const RunSignal& signal : kRunSignals)
    if (signal.role == role) numbers.push_back(signal.number);
  return numbers;
}

}  // namespace norvane
