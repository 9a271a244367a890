#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// The values of SpamAction.
constexpr int32_t kMarkAction = 1;
constexpr int32_t kDeleteAction = 2;
constexpr int32_t kIgnoreAction = 3;
constexpr int32_t kMoveAction = 4;

// The values of StoreLayout: message files named by MessageExtention, or Maildirs.
constexpr const char* kFilesLayout = "files";
constexpr const char* kMaildirLayout = "maildir";

// ParallelScans runs from 1 to this.
constexpr int32_t kMaxParallelScans = 16;
// ScanTimeout runs from 0 (no limit) to this many seconds, a day.
constexpr int32_t kMaxScanTimeout = 86400;
// What LoadSettings puts in ParallelScans or ScanTimeout when the file's text is
// not a number: outside both ranges, so CheckSettings refuses it.
constexpr int32_t kNotANumber = -1;

// The settings of the INI file and the window position. Fields keep their INI key
// names; strings are byte strings.
struct TIniRec {
  bool Debug = false;
  std::string DirToMonitor;
  bool MonitorSubDirs = false;
  std::string StoreLayout = kFilesLayout;  // or kMaildirLayout; any other text fails the check
  std::string MessageExtention;
  int32_t MaxMessageSize = 0;
  int32_t SpamAction = 0;
  bool DoSpamDelPoints = false;
  int32_t SpamDelPoints = 0;
  std::string MoveDir;
  bool DoLogging = false;
  std::string LogFile;
  int32_t MaxRecentLogItems = 0;
  bool CatchUp = false;         // at start, after an overflow and when the directory is back: queue what was missed
  int32_t HistoryDays = 0;      // days the message ledger keeps a handled message; 0 keeps all
  std::string MetricsListen{};  // address:port of the /metrics endpoint (a port alone: loopback); empty: none
  std::string ExePath;
  std::string ConfigDir;
  std::string UserPrefs;
  std::string Options;
  std::string SpamdHosts;       // empty: run ExePath; else host:port or /socket/path items, comma-separated
  int32_t ParallelScans = 0;    // messages scanned at once, 1 to kMaxParallelScans
  int32_t ScanTimeout = 0;      // seconds a scan may take; 0 for no limit
  int32_t FormTop = 0;
  int32_t FormLeft = 0;
  std::string ActivityColumns{};  // the activity grid's column widths, comma-separated; empty: sized to content
};

// True when StoreLayout names Maildirs; any other value (the check refuses unknown ones) means files.
inline bool UsesMaildir(const TIniRec& rec) { return rec.StoreLayout == kMaildirLayout; }

}  // namespace norvane
