#pragma once

#include "settings/run_setup.h"

namespace norvane {

// The headless run: the engine with no window and no display. The settings check
// goes to standard error; each handled message prints one line (date-time text,
// path, points, result text, TAB-separated) on standard output. SIGINT or SIGTERM
// stops the monitor, lets the scans in hand finish (bounded by ScanTimeout) and
// ends with status 0; a second one, or the first with ScanTimeout 0, ends the scans
// in hand at once, leaving their messages untouched. SIGHUP reloads the settings
// (ReloadSettings) and says on standard error how that went.
// Returns 2 when the settings are not usable or the watcher cannot start. Main thread.
int RunConsole(RunSetup& setup);

}  // namespace norvane
