#include "settings/run_setup.h"

#include "settings/settings_store.h"

namespace norvane {

namespace {
// A run killed before its end leaves its private directory behind: the next start clears them.
std::string ClearedTempDir(const StartEnvironment& env) {
  const std::string dir = TempDirFor(env);
  RemoveStaleRunDirectories(dir);
  return dir;
}
}  // namespace

RunSetup::RunSetup(const StartEnvironment& env)
    : homeLock_(AppDirFor(env)), privateDir_(ClearedTempDir(env)), privateHold_(privateDir_.path()) {
  paths = MakeRuntimePaths(env, privateDir_);
  LoadSettings(settings, paths);
  paths.DebugMode = settings.Debug;
}

}  // namespace norvane
