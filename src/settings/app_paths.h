#pragma once

// The runtime paths fixed at start: the program's home, the temporary
// directory and the private directory that holds the classifier's output.

#include <string>

#include "settings/runtime_paths.h"

namespace norvane {

// What the start takes from the process; tests build their own.
struct StartEnvironment {
  std::string NorvaneHome;  // $NORVANE_HOME, empty when unset
  std::string TmpDir;       // $TMPDIR, empty when unset
  std::string ProgramFile;  // the program's own file (/proc/self/exe)
  // What systemd sets for a unit with ConfigurationDirectory=, StateDirectory=,
  // LogsDirectory= (a colon-separated list; the first one counts); empty when unset.
  std::string ConfigurationDirectory{};
  std::string StateDirectory{};
  std::string LogsDirectory{};
  std::string XdgConfigHome{};  // $XDG_CONFIG_HOME, empty when unset
  std::string UserHome{};       // $HOME, empty when unset

  static StartEnvironment OfThisProcess();
};

// Where a run keeps its files, chosen in this order.
enum class HomeKind {
  Named,             // NORVANE_HOME names a directory: everything in it
  Service,           // systemd's configuration, state and logs directories
  User,              // an installed copy: $XDG_CONFIG_HOME/norvane or ~/.config/norvane
  ProgramDirectory,  // a build tree: the program file's directory
};

struct Home {
  HomeKind Kind = HomeKind::ProgramDirectory;
  std::string Config;            // norvane.ini and user_prefs.txt
  std::string State;             // the service's state and private files
  std::string Logs;              // norvane.log and debug.log
  std::string ShippedUserPrefs;  // for a User or Named home: the shipped user_prefs.txt to start it with
};

// An installed copy is one whose directory this user cannot write, or one that has
// <prefix>/share/norvane/user_prefs.txt beside <prefix>/bin. Directories end in '/'.
// Never fails; any thread.
Home HomeFor(const StartEnvironment& env);
// HomeFor(env).Config.
std::string AppDirFor(const StartEnvironment& env);
// TMPDIR when it names a directory, else "/tmp/"; ends in '/'.
std::string TempDirFor(const StartEnvironment& env);
// Where the private directory goes: the state directory of a service home, else TempDirFor(env).
std::string PrivateParentFor(const StartEnvironment& env);

// Makes a User home that does not exist yet (mode 0700) and copies the shipped
// user_prefs.txt into it when it has none; a new Named home (no norvane.ini, no
// user_prefs.txt) gets that copy too. Nothing else is written; other homes are left
// alone. Best effort: what cannot be made shows later as a failed save. Main thread.
void PrepareHome(const Home& home);

// A directory of our own (mode 0700, random name) under a temporary directory,
// removed with everything in it when the owner goes. Another user cannot place
// a link where the classifier's output is written. Main thread.
class PrivateTempDirectory {
 public:
  // Raises NorvaneError with the system error text when it cannot be made.
  explicit PrivateTempDirectory(const std::string& tempDir);
  ~PrivateTempDirectory();
  PrivateTempDirectory(const PrivateTempDirectory&) = delete;
  PrivateTempDirectory& operator=(const PrivateTempDirectory&) = delete;

  const std::string& path() const { return path_; }  // ends in '/'

 private:
  std::string path_;
};

// The home's paths and TempDir; no private directory. Never fails.
RuntimePaths HomePaths(const StartEnvironment& env);

// Every path but DebugMode, which the caller sets after LoadSettings. privateDir
// must have been made under PrivateParentFor(env). Never fails.
RuntimePaths MakeRuntimePaths(const StartEnvironment& env, const PrivateTempDirectory& privateDir);

}  // namespace norvane
