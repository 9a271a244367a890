#include "settings/run_setup.h"

#include "settings/settings_store.h"

namespace norvane {

RunSetup::RunSetup(const StartEnvironment& env) : privateDir_(TempDirFor(env)) {
  paths = MakeRuntimePaths(env, privateDir_);
  settingsWarning = LoadSettings(settings, paths);
  paths.DebugMode = settings.Debug;
}

}  // namespace norvane
