#pragma once

#include "settings/app_paths.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"
#include "tools/home_lock.h"
#include "tools/run_directories.h"

namespace norvane {

// What every run sets up once before its work starts: the lock on the home (one
// Norvane per home), the home (a new user or named home gets the shipped user_prefs.txt), the
// temporary and private directories, then the settings from the INI file, then the
// debug flag. The private directories of runs that are gone are removed first. Raises
// NorvaneError when another run holds the home ("Norvane is already running for <home>
// (process <pid>).") or the private directory cannot be made. Main thread.
class RunSetup {
 public:
  explicit RunSetup(const StartEnvironment& env = StartEnvironment::OfThisProcess());

 private:
  HomeLock homeLock_;                // taken first, so a refused run touches nothing
  PrivateTempDirectory privateDir_;  // removed when the run ends
  RunDirectoryHold privateHold_;     // tells later starts that this run is alive

 public:
  TIniRec settings;
  RuntimePaths paths;
  std::string settingsWarning;  // why the INI file was not read; empty when it was
};

}  // namespace norvane
