#include "settings/run_setup.h"

#include "settings/settings_store.h"

namespace norvane {

RunSetup::RunSetup(const StartEnvironment& env) : privateDir_(PrivateParentFor(env)) {
  PrepareHome(HomeFor(env));
  paths = MakeRuntimePaths(env, privateDir_);
  LoadSettings(settings, paths);
  paths.DebugMode = settings.Debug;
}

}  // namespace norvane
