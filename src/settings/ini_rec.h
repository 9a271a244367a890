#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace norvane {

// The choices are read from their INI text once, when loaded (settings/settings_table.cpp
// names the texts). A text that names no choice loads as the unknown value, which the
// check refuses and no action takes.

constexpr int32_t kUnknownChoice = -1;

// StoreLayout: message files named by MessageExtention ("files"), or Maildirs ("maildir").
enum TStoreLayout : int32_t { kUnknownLayout = kUnknownChoice, kFilesLayout, kMaildirLayout };

// SpamAction: "1" to "4".
enum TSpamAction : int32_t {
  kUnknownAction = kUnknownChoice,
  kMarkAction = 1,
  kDeleteAction,
  kIgnoreAction,
  kMoveAction
};

// A switch: 0 or 1. Another value (a file's "2" or "yes") is kept for the check to refuse.
using TFlag = int32_t;

// ParallelScans runs from 1 to this.
constexpr int32_t kMaxParallelScans = 16;
// ScanTimeout runs from 0 (no limit) to this many seconds, a day.
constexpr int32_t kMaxScanTimeout = 86400;
// What a number or switch loads as when the file's text is not a number: outside
// every checked range, so the check names it instead of a default silently taking its place.
constexpr int32_t kNotANumber = std::numeric_limits<int32_t>::min();

// The settings of the INI file and the window position, one field per row of the settings
// table. Fields keep their INI key names; strings are byte strings.
struct TIniRec {
  TFlag Debug = 0;
  std::string DirToMonitor;
  TFlag MonitorSubDirs = 0;
  TStoreLayout StoreLayout = kFilesLayout;
  std::string MessageExtention;
  int32_t MaxMessageSize = 0;
  TSpamAction SpamAction = kUnknownAction;
  TFlag DoSpamDelPoints = 0;
  int32_t SpamDelPoints = 0;
  std::string MoveDir;
  TFlag DoLogging = 0;
  std::string LogFile;
  int32_t MaxRecentLogItems = 0;
  TFlag CatchUp = 0;            // at start, after an overflow and when the directory is back: queue what was missed
  int32_t HistoryDays = 0;      // days the message ledger keeps a handled message; 0 keeps all
  int32_t KeepOriginals = 0;    // days a changed or removed message's original is kept for a restore; 0 keeps none
  int32_t KeepOriginalsMB = 0;  // the kept originals' size cap in MiB, oldest removed first; 0: no cap
  std::string MetricsListen{};  // address:port of the /metrics endpoint (a port alone: loopback); empty: none
  std::string UserFromPath{};   // the directory of a user's mail, %u user, %d domain; empty: nobody's
  TFlag LearnFromMoves = 0;       // Maildirs: a handled message a user moves into or out of Junk is learned
  std::string JunkFolders{};      // Maildir++ folder names, comma-separated
  std::string TrashFolders{};     // moves into these teach nothing
  std::string ExePath;
  std::string ConfigDir;
  std::string UserPrefs;
  std::string Options;
  std::string SpamdHosts;       // "private": our own spamd; empty: run ExePath; else host:port, ssl:host:port, /socket items
  std::string SpamdCAFile{};    // PEM certificates that vouch for ssl: hosts; empty: the system's store
  std::string SpamdCertFile{};  // PEM client certificate shown to ssl: hosts; empty: none
  std::string SpamdKeyFile{};   // its PEM private key, without passphrase, readable by the owner only
  int32_t ParallelScans = 0;    // messages scanned at once, 1 to kMaxParallelScans
  int32_t ScanTimeout = 0;      // seconds a scan may take; 0 for no limit
  int32_t FormTop = 0;
  int32_t FormLeft = 0;
  std::string ActivityColumns{};  // the activity grid's column widths, comma-separated; empty: sized to content
};

// True when StoreLayout names Maildirs; any other value (the check refuses unknown ones) means files.
inline bool UsesMaildir(const TIniRec& rec) { return rec.StoreLayout == kMaildirLayout; }

// A Maildir++ folder's name as it stands in its Maildir: ".Junk", ".Archive.2026"; never a path.
inline bool IsMaildirFolderName(const std::string& name) {
  return name.size() > 1 && name.front() == '.' && name != ".." && name.find_first_of("/\n\r") == std::string::npos;
}

// MoveDir names a folder of each message's own Maildir (".Junk") rather than one directory.
inline bool MovesToOwnFolder(const TIniRec& rec) { return UsesMaildir(rec) && IsMaildirFolderName(rec.MoveDir); }

}  // namespace norvane
