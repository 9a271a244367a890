#include "settings/app_paths.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QFile>

#include "tools/norvane_error.h"
#include "tools/paths.h"
#include "tools/program_file.h"

namespace norvane {
namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The first item of a colon-separated list of directories, as systemd passes them.
std::string FirstDirectory(const std::string& list) { return list.substr(0, list.find(':')); }

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

bool Writable(const std::string& dir) { return ::access(dir.c_str(), W_OK) == 0; }

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// $XDG_CONFIG_HOME/norvane/, else ~/.config/norvane/; empty when neither is known.
// A relative XDG_CONFIG_HOME is to be ignored.
std::string UserConfigHome(const StartEnvironment& env) {
  if (env.XdgConfigHome.starts_with('/')) return WithSlash(env.XdgConfigHome) + "norvane/";
  if (env.UserHome.starts_with('/')) return WithSlash(env.UserHome) + ".config/norvane/";
  return "";
}

// Empty when it cannot be read: the home then falls back to the working directory.
std::string OwnProgramFile() {
  try {
    return ProgramFilePath();
  } catch (const NorvaneError&) {
    return "";
  }
}

// <prefix>/bin/norvane ships its user_prefs.txt in <prefix>/share/norvane.
std::string InstalledUserPrefs(const std::string& programDir) {
  return Parent(programDir.substr(0, programDir.size() - 1)) + "share/norvane/user_prefs.txt";
}

// The user_prefs.txt that came with the program: the installed one, else the one a build
// tree keeps beside the program; empty when there is none.
std::string ShippedUserPrefs(const std::string& programDir) {
  if (!programDir.starts_with('/')) return "";  // the program's own file is not known
  for (const std::string& path : {InstalledUserPrefs(programDir), programDir + "user_prefs.txt"})
    if (IsFile(path)) return path;
  return "";
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

StartEnvironment StartEnvironment::OfThisProcess() {
  return {EnvironmentValue("NORVANE_HOME"),
          EnvironmentValue("TMPDIR"),
          OwnProgramFile(),
          EnvironmentValue("CONFIGURATION_DIRECTORY"),
          EnvironmentValue("STATE_DIRECTORY"),
          EnvironmentValue("LOGS_DIRECTORY"),
          EnvironmentValue("XDG_CONFIG_HOME"),
          EnvironmentValue("HOME")};
}

Home HomeFor(const StartEnvironment& env) {
  if (IsDirectory(env.NorvaneHome)) {
    const std::string dir = WithSlash(env.NorvaneHome);
    return {HomeKind::Named, dir, dir, dir, ShippedUserPrefs(Parent(env.ProgramFile))};
  }
  if (const std::string config = FirstDirectory(env.ConfigurationDirectory); !config.empty()) {
    const std::string state = FirstDirectory(env.StateDirectory);
    const std::string logs = FirstDirectory(env.LogsDirectory);
    return {HomeKind::Service, WithSlash(config), WithSlash(state.empty() ? config : state),
            WithSlash(logs.empty() ? config : logs), ""};
  }
  const std::string programDir = Parent(env.ProgramFile);
  const std::string shipped = InstalledUserPrefs(programDir);
  const bool installed = !Writable(programDir) || IsFile(shipped);
  if (const std::string user = UserConfigHome(env); installed && !user.empty())
    return {HomeKind::User, user, user, user, IsFile(shipped) ? shipped : ""};
  return {HomeKind::ProgramDirectory, programDir, programDir, programDir, ""};
}

std::string AppDirFor(const StartEnvironment& env) { return HomeFor(env).Config; }

std::string TempDirFor(const StartEnvironment& env) {
  return IsDirectory(env.TmpDir) ? WithSlash(env.TmpDir) : "/tmp/";
}

std::string PrivateParentFor(const StartEnvironment& env) {
  const Home home = HomeFor(env);
  return home.Kind == HomeKind::Service ? home.State : TempDirFor(env);
}

void PrepareHome(const Home& home) {
  if (home.Kind == HomeKind::User) {
    // ~/.config may be missing too; only the home itself is private.
    const std::string dir = home.Config.substr(0, home.Config.size() - 1);
    ::mkdir(Parent(dir).c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
  } else if (home.Kind != HomeKind::Named || IsFile(home.Config + "norvane.ini")) {
    return;  // a named home is started only while it is new
  }
  const std::string prefs = home.Config + "user_prefs.txt";
  if (!home.ShippedUserPrefs.empty() && home.ShippedUserPrefs != prefs && !IsFile(prefs))
    QFile::copy(QFile::decodeName(home.ShippedUserPrefs.c_str()), QFile::decodeName(prefs.c_str()));
}

PrivateTempDirectory::PrivateTempDirectory(const std::string& tempDir) {
  std::string name = tempDir + "norvane-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) RaiseSystemError(errno);
  path_ = name + "/";
}

PrivateTempDirectory::~PrivateTempDirectory() {
  // Depth first and without following links: only our own entries go.
  ::nftw(path_.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

RuntimePaths HomePaths(const StartEnvironment& env) {
  const Home home = HomeFor(env);
  RuntimePaths paths;
  paths.AppDir = home.Config;
  paths.StateDir = home.State;
  paths.LogDir = home.Logs;
  paths.TempDir = TempDirFor(env);
  paths.DebugLogFile = paths.LogDir + "debug.log";
  return paths;
}

RuntimePaths MakeRuntimePaths(const StartEnvironment& env, const PrivateTempDirectory& privateDir) {
  RuntimePaths paths = HomePaths(env);
  paths.PrivateTempDir = privateDir.path();
  paths.SaTempFile = privateDir.path() + "sa.tmp";
  return paths;
}

}  // namespace norvane
