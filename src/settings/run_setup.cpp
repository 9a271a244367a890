#include "settings/run_setup.h"

#include "settings/settings_store.h"

namespace norvane {

RunSetup::RunSetup(const StartEnvironment& env) : homeLock_(AppDirFor(env)), privateDir_(TempDirFor(env)) {
  paths = MakeRuntimePaths(env, privateDir_);
  LoadSettings(settings, paths);
  paths.DebugMode = settings.Debug;
}

}  // namespace norvane
