#pragma once

#include <string>

namespace norvane {

// Paths fixed once at start. Directories end in '/'.
struct RuntimePaths {
  std::string AppDir;         // the home: norvane.ini and user_prefs.txt (see HomeFor)
  std::string StateDir;       // the service's state directory; empty: AppDir
  std::string LogDir;         // norvane.log and debug.log; empty: AppDir
  std::string TempDir;        // $TMPDIR when it names a directory, else /tmp/
  std::string PrivateTempDir; // a 0700 directory of our own, removed at exit
  std::string SaTempFile;     // PrivateTempDir + "sa.tmp": the classifier's output for the message in hand
  std::string DebugLogFile;   // LogDirectory() + "debug.log"
  bool DebugMode = false;     // Debug = 1 after LoadSettings; fixed for the run

  const std::string& LogDirectory() const { return LogDir.empty() ? AppDir : LogDir; }
  const std::string& StateDirectory() const { return StateDir.empty() ? AppDir : StateDir; }
};

// The message ledger's database.
inline std::string LedgerFile(const RuntimePaths& paths) { return paths.StateDirectory() + "norvane.db"; }

}  // namespace norvane
