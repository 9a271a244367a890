#pragma once

#include "settings/run_setup.h"

namespace norvane {

// The headless run: the engine with no window and no display. The settings check
// goes to standard error; each handled message prints one line (date-time text,
// path, points, result text, TAB-separated) on standard output. SIGINT or SIGTERM
// stops the monitor, lets the messages in hand finish and ends with status 0. SIGHUP
// reloads the settings (ReloadSettings) and says on standard error how that went.
// Returns 2 when the settings are not usable or the watcher cannot start. Main thread.
int RunConsole(RunSetup& setup);

}  // namespace norvane
