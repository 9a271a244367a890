#pragma once

#include "settings/user_messages.h"
#include "shell/service_switches.h"

namespace norvane {

// The service run: the engine without a window (a service has no display), its
// messages and errors in the journal, its state reported to systemd. SIGTERM stops it;
// nothing is saved. Returns the exit status. Main thread, with a QCoreApplication.
int RunService(const ServiceIdentity& identity);

// The install or uninstall run: reports its outcome through messages and returns 0 on
// success, 1 on failure. Main thread, with a QCoreApplication.
int RunInstallation(const ServiceIdentity& identity, const RunDecision& decision, UserMessages& messages);

}  // namespace norvane
