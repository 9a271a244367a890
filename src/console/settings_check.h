#pragma once

#include <string>

#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"

namespace norvane {

// norvane --check: the settings of the home as a run would take them (with the warning
// their loading gave, if any), the settings check, the MetricsListen address (free, unless a
// run holds the home), then SpamAssassin's own lint of ConfigDir, UserPrefs and Options and a
// scan of a small message with the run's own command line (with SpamdHosts=private through our
// own spamd, saying when it could not serve; with spamd hosts that scan by each host). Each SpamAssassin run is bounded by ScanTimeout, at most 120 s, each spamd host by
// 10 s in all. Every problem goes to standard error, one line each; 0 only when there is none, 1
// otherwise. Never starts the monitor. Raises NorvaneError when no private directory can be made
// in TempDir. Blocks; main thread.
int RunSettingsCheck(const TIniRec& rec, const RuntimePaths& paths, const std::string& settingsWarning);

}  // namespace norvane
