#pragma once

#include "settings/app_paths.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"

namespace norvane {

// What every run sets up once before its work starts: the home, temporary and
// private directories, then the settings from the INI file, then the debug flag.
// Raises NorvaneError when the private directory cannot be made. Main thread.
class RunSetup {
 public:
  explicit RunSetup(const StartEnvironment& env = StartEnvironment::OfThisProcess());

 private:
  PrivateTempDirectory privateDir_;  // made first, removed when the run ends

 public:
  TIniRec settings;
  RuntimePaths paths;
  std::string settingsWarning;  // why the INI file was not read; empty when it was
};

}  // namespace norvane
