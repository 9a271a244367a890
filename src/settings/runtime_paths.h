#pragma once

#include <string>

namespace norvane {

// Paths fixed once at start. Directories end in '/'.
struct RuntimePaths {
  std::string AppDir;         // NORVANE_HOME when it names a directory, else the program's directory
  std::string TempDir;        // $TMPDIR when it names a directory, else /tmp/
  std::string PrivateTempDir; // a 0700 directory of our own under TempDir, removed at exit
  std::string SaTempFile;     // PrivateTempDir + "sa.tmp": the classifier's output for the message in hand
  std::string DebugLogFile;   // AppDir + "debug.log"
  bool DebugMode = false;     // Debug = 1 after LoadSettings; fixed for the run
};

// The message ledger's database.
inline std::string LedgerFile(const RuntimePaths& paths) { return paths.AppDir + "norvane.db"; }

}  // namespace norvane
