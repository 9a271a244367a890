#pragma once

#include "settings/run_setup.h"

namespace norvane {

// norvane --check: the settings of the home as a run would take them, the settings
// check, then SpamAssassin's own lint of ConfigDir, UserPrefs and Options (or, with
// SpamdHosts, a PING to each host). Every problem goes to standard error, one line
// each; 0 only when there is none, 1 otherwise. Never starts the monitor. Blocks;
// main thread.
int RunSettingsCheck(const RunSetup& setup);

}  // namespace norvane
