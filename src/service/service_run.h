#pragma once

#include "service/service_identity.h"
#include "settings/user_messages.h"

namespace norvane {

// The service run: the engine without a window (a service has no display), its
// messages, warnings and errors in the journal, its state reported to systemd. SIGHUP
// reloads the settings (ReloadSettings), a refusal going to the journal. SIGTERM stops it as the
// console run stops (EngineStop): the scans in hand finish first, bounded by ScanTimeout, and a
// second SIGTERM ends them at once; nothing is saved. Returns the exit status. Main thread, with
// a QCoreApplication.
int RunService(const ServiceIdentity& identity);

enum class InstallStep { Install, Uninstall };

// The install or uninstall run: reports its outcome through messages (the success
// message only when not silent) and returns 0 on success, 1 on failure. Main thread,
// with a QCoreApplication.
int RunInstallation(const ServiceIdentity& identity, InstallStep step, bool silent, UserMessages& messages);

}  // namespace norvane
