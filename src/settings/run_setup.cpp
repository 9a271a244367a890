#include "settings/run_setup.h"

#include "settings/settings_store.h"

namespace norvane {

namespace {
// The home made ready first (a new user or named home gets its user_prefs.txt); its lock goes in the
// state directory, the one place every kind of home may write (a service's configuration
// directory is read-only).
std::string PreparedLockDirectory(const StartEnvironment& env) {
  const Home home = HomeFor(env);
  PrepareHome(home);
  return home.State;
}

// A run killed before its end leaves its private directory behind: the next start clears them.
std::string ClearedPrivateParent(const StartEnvironment& env) {
  const std::string dir = PrivateParentFor(env);
  RemoveStaleRunDirectories(dir);
  return dir;
}
}  // namespace

RunSetup::RunSetup(const StartEnvironment& env)
    : homeLock_(PreparedLockDirectory(env)),
      privateDir_(ClearedPrivateParent(env)),
      privateHold_(privateDir_.path()) {
  paths = MakeRuntimePaths(env, privateDir_);
  settingsWarning = LoadSettings(settings, paths);
  paths.DebugMode = settings.Debug == 1;  // any other value is refused by the check
}

}  // namespace norvane
