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

  static StartEnvironment OfThisProcess();
};

// NORVANE_HOME when it names a directory, else the program file's directory; ends in '/'.
std::string AppDirFor(const StartEnvironment& env);
// TMPDIR when it names a directory, else "/tmp/"; ends in '/'.
std::string TempDirFor(const StartEnvironment& env);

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

// Every path but DebugMode, which the caller sets after LoadSettings. privateDir
// must have been made under TempDirFor(env). Never fails.
RuntimePaths MakeRuntimePaths(const StartEnvironment& env, const PrivateTempDirectory& privateDir);

}  // namespace norvane
