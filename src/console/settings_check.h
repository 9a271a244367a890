#pragma once

#include <string>

#include "settings/ini_rec.h"

namespace norvane {

// norvane --check: the settings of the home as a run would take them (with the warning
// their loading gave, if any), the settings check, then SpamAssassin's own lint of ConfigDir, UserPrefs and Options (or, with
// SpamdHosts, a PING to each host). Every problem goes to standard error, one line
// each; 0 only when there is none, 1 otherwise. Never starts the monitor. Blocks;
// main thread.
int RunSettingsCheck(const TIniRec& rec, const std::string& settingsWarning);

}  // namespace norvane
