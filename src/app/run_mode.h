#pragma once

// The run-mode decision of the program's entry: desktop, console, service run,
// install or uninstall, from the command line and from how the process was started.

#include <QStringList>
#include <string>

#include "service/service_identity.h"

namespace norvane {

enum class RunMode {
  Desktop,     // the window is shown
  Console,     // the work without a window: the console switch, or no display to show one on
  ServiceRun,  // started by systemd for the service (or the backslash switch): runs under ServiceHost
  Install,
  Uninstall,
};

struct RunDecision {
  RunMode Mode = RunMode::Desktop;
  bool Silent = false;  // no message after a successful install or uninstall
  // ServiceMode: no window; the service host or the installation takes over.
  bool ServiceMode() const {
    return Mode == RunMode::ServiceRun || Mode == RunMode::Install || Mode == RunMode::Uninstall;
  }
};

// Decides the run mode from the command line (QCoreApplication::arguments(): the first
// entry, the program, is skipped) and the two facts about the process. Cannot fail; any thread.
RunDecision DecideRunMode(const QStringList& arguments, bool startedBySystemd, bool haveDisplay);

// DecideRunMode with the facts of this process: StartedBySystemd(ServiceName) and
// HaveDisplay(). Called once, before any window exists. Cannot fail; main thread.
RunDecision InitServiceMode(const ServiceIdentity& identity, const QStringList& arguments);

// True when a window can be shown: DISPLAY or WAYLAND_DISPLAY is set, or QT_QPA_PLATFORM
// names a platform. Cannot fail; any thread.
bool HaveDisplay();

}  // namespace norvane
