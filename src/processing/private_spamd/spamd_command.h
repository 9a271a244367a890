#pragma once

#include <string>
#include <vector>

#include "settings/ini_rec.h"

namespace norvane {

// Where the daemon of a run is installed: the spamd package's program.
inline constexpr const char* kSpamdProgram = "/usr/sbin/spamd";
// The daemon's command line; two equal commands serve alike.
struct SpamdCommand {
  std::vector<std::string> argv;  // the program first
  std::string socketPath;
  bool operator==(const SpamdCommand&) const = default;
};

// The command, or why the daemon cannot serve these settings (then the program runs).
struct SpamdPlan {
  SpamdCommand command;
  std::string unusable;  // the warning: the package missing, the option without equivalent, ...
};

// What the plan reads besides the settings.
struct SpamdPlace {
  std::string program = kSpamdProgram;
  std::string directory;  // private to us (the run's own 0700 directory); ends in '/'
  bool debug = false;     // the daemon's log goes to its standard error, for the debug log
};

// Builds the command from the settings the program would use: ConfigDir, the lines of UserPrefs
// (read now: the daemon's scans may run as an account that cannot read the file), the words of
// Options (-L, -D; -e only changes the program's exit code) and ParallelScans children, listening
// only on a Unix socket in place.directory. As root each scan runs as kSpamdAccount where it
// exists (spamd's own fallback, nobody, elsewhere), with Bayes in its home unless the preferences
// say where (OwnSpamdBayesPath). Any thread.
SpamdPlan PlanSpamd(const TIniRec& settings, const SpamdPlace& place);

}  // namespace norvane
