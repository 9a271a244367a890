#include "settings/settings_store.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

// Every field, one per line, so that a mismatch shows which.
std::string Describe(const TIniRec& r) {
  std::ostringstream s;
  s << "Debug=" << r.Debug << "\nDirToMonitor=" << r.DirToMonitor << "\nMonitorSubDirs=" << r.MonitorSubDirs
    << "\nStoreLayout=" << r.StoreLayout    << "\nMessageExtention=" << r.MessageExtention << "\nMaxMessageSize=" << r.MaxMessageSize
    << "\nSpamAction=" << r.SpamAction << "\nDoSpamDelPoints=" << r.DoSpamDelPoints
    << "\nSpamDelPoints=" << r.SpamDelPoints << "\nMoveDir=" << r.MoveDir << "\nDoLogging=" << r.DoLogging
    << "\nLogFile=" << r.LogFile << "\nMaxRecentLogItems=" << r.MaxRecentLogItems
    << "\nCatchUp=" << r.CatchUp << "\nHistoryDays=" << r.HistoryDays
    << "\nMetricsListen=" << r.MetricsListen << "\nExePath=" << r.ExePath
    << "\nConfigDir=" << r.ConfigDir << "\nUserPrefs=" << r.UserPrefs << "\nOptions=" << r.Options
    << "\nSpamdHosts=" << r.SpamdHosts << "\nParallelScans=" << r.ParallelScans << "\nScanTimeout=" << r.ScanTimeout
    << "\nFormTop=" << r.FormTop << "\nFormLeft=" << r.FormLeft << "\n";
  return s.str();
}

using Saver = void (*)(const TIniRec&, const RuntimePaths&);

RuntimePaths PathsIn(const std::string& appDir) {
  RuntimePaths paths;
  paths.AppDir = appDir + "/";
  paths.TempDir = "/var/tmp/x/";
  return paths;
}

TIniRec DefaultsFor(const RuntimePaths& paths) {
  return {.DirToMonitor = "",
          .StoreLayout = "files",
          .MessageExtention = ".msg",
          .MaxMessageSize = 100,
          .SpamAction = 1,
          .SpamDelPoints = 10,
          .MoveDir = "/var/tmp/x/",
          .DoLogging = true,
          .LogFile = paths.AppDir + "norvane.log",
          .MaxRecentLogItems = 100,
          .CatchUp = true,
          .HistoryDays = 90,
          .ExePath = "/usr/bin/spamassassin",
          .ConfigDir = "/usr/share/spamassassin",
          .UserPrefs = paths.AppDir + "user_prefs.txt",
          .Options = "-L",
          .SpamdHosts = "",
          .ParallelScans = 1,
          .ScanTimeout = 120};
}

TEST(LoadSettings, FileToRecord) {
  const struct {
    const char* what;
    std::optional<std::string> file;
    std::function<void(TIniRec&)> differences;  // from the defaults
  } cases[] = {
      {"no file", std::nullopt, [](TIniRec&) {}},
      {"empty file", "", [](TIniRec&) {}},
      {"only Debug", "[settings]\r\nDebug=1\r\n", [](TIniRec& r) { r.Debug = true; }},
      {"every key, names in other case",
       "[SETTINGS]\ndebug=0\ndirtomonitor=/mail\nMonitorSubDirs=1\nstorelayout=maildir\nMessageExtention=.eml\nMaxMessageSize=0x200\n"
       "SpamAction=4\nDoSpamDelPoints=1\nSpamDelPoints=-3\nMoveDir=/spam/\nDoLogging=0\nLogFile=/l.log\n"
       "MaxRecentLogItems=2000\nCatchUp=0\nHistoryDays=0\nmetricslisten=[::1]:9863\n[SpamAssassin]\nExePath=/bin/sa\nConfigDir=/c\nUserPrefs=/u\nOptions= -L  -t \n"
       "spamdhosts=localhost:783\nParallelScans=4\nScanTimeout=0\n[Form]\nformtop=-20\nFORMLEFT=30\n",
       [](TIniRec& r) {
         r.DirToMonitor = "/mail";
         r.MonitorSubDirs = true;
         r.StoreLayout = "maildir";
         r.MessageExtention = ".eml";
         r.MaxMessageSize = 512;
         r.SpamAction = 4;
         r.DoSpamDelPoints = true;
         r.SpamDelPoints = -3;
         r.MoveDir = "/spam/";
         r.DoLogging = false;
         r.LogFile = "/l.log";
         r.MaxRecentLogItems = 2000;
         r.CatchUp = false;
         r.HistoryDays = 0;
         r.MetricsListen = "[::1]:9863";
         r.ExePath = "/bin/sa";
         r.ConfigDir = "/c";
         r.UserPrefs = "/u";
         r.Options = "-L  -t";
         r.SpamdHosts = "localhost:783";
         r.ParallelScans = 4;
         r.ScanTimeout = 0;
         r.FormTop = -20;
         r.FormLeft = 30;
       }},
      {"Booleans read as integers", "[settings]\nDebug=2\nDoLogging=yes\nMonitorSubDirs=yes\nDoSpamDelPoints=-1\n",
       [](TIniRec& r) {
         r.Debug = true;
         r.DoSpamDelPoints = true;
       }},
      {"malformed and empty integers give defaults",
       "[settings]\nMaxMessageSize=abc\nSpamAction=\nSpamDelPoints=4294967296\n[form]\nFormTop=1e3\n", [](TIniRec&) {}},
      {"limits that are no numbers are kept for the check to refuse",
       "[spamassassin]\nParallelScans=abc\nScanTimeout=99999999999\n",
       [](TIniRec& r) {
         r.ParallelScans = kNotANumber;
         r.ScanTimeout = kNotANumber;
       }},
      {"an empty limit is no number either", "[spamassassin]\nParallelScans=\nScanTimeout=\n",
       [](TIniRec& r) {
         r.ParallelScans = kNotANumber;
         r.ScanTimeout = kNotANumber;
       }},
      {"out-of-range action taken as it is", "[settings]\nSpamAction=9\n", [](TIniRec& r) { r.SpamAction = 9; }},
      {"an unknown layout taken as it is", "[settings]\nStoreLayout=mbox\n", [](TIniRec& r) { r.StoreLayout = "mbox"; }},
      {"empty strings are values, not missing keys", "[settings]\nMessageExtention=\n[spamassassin]\nOptions=\n",
       [](TIniRec& r) {
         r.MessageExtention = "";
         r.Options = "";
       }},
      {"long value cut", "[settings]\nDirToMonitor=/" + std::string(3000, 'd') + "\n",
       [](TIniRec& r) { r.DirToMonitor = "/" + std::string(2046, 'd'); }},
      {"keys in the wrong section are not found", "[form]\nDebug=1\n[settings]\nFormTop=5\n", [](TIniRec&) {}},
      {"counters in the file are ignored", "[settings]\nProcessedCount=5\nSpamCount=7\n", [](TIniRec&) {}},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    const RuntimePaths paths = PathsIn(home.path());
    if (c.file) home.write("norvane.ini", *c.file);
    TIniRec expected = DefaultsFor(paths);
    c.differences(expected);
    TIniRec rec;
    LoadSettings(rec, paths);
    EXPECT_EQ(Describe(rec), Describe(expected)) << c.what;
  }
}

TIniRec SampleRecord() {
  return {.Debug = true,
          .DirToMonitor = "/mail store",
          .MonitorSubDirs = true,
          .StoreLayout = "maildir",
          .MessageExtention = ".msg",
          .MaxMessageSize = 250,
          .SpamAction = 4,
          .DoSpamDelPoints = false,
          .SpamDelPoints = 12,
          .MoveDir = " /spam ",
          .DoLogging = true,
          .LogFile = "/var/log/n.log",
          .MaxRecentLogItems = 50,
          .CatchUp = true,
          .HistoryDays = 30,
          .MetricsListen = "127.0.0.1:9863",
          .ExePath = "/usr/bin/spamassassin",
          .ConfigDir = "/usr/share/spamassassin",
          .UserPrefs = "/home/u/user_prefs.txt",
          .Options = "'-L'",
          .SpamdHosts = "",
          .ParallelScans = 2,
          .ScanTimeout = -1,
          .FormTop = 11,
          .FormLeft = -7};
}

const char kSavedSample[] =
    "[settings]\nDebug=1\nDirToMonitor=/mail store\nMonitorSubDirs=1\nStoreLayout=maildir\nMessageExtention=.msg\nMaxMessageSize=250\n"
    "SpamAction=4\nDoSpamDelPoints=0\nSpamDelPoints=12\nMoveDir=\" /spam \"\nDoLogging=1\nLogFile=/var/log/n.log\n"
    "MaxRecentLogItems=50\nCatchUp=1\nHistoryDays=30\nMetricsListen=127.0.0.1:9863\n\n[spamassassin]\nExePath=/usr/bin/spamassassin\nConfigDir=/usr/share/spamassassin\n"
    "UserPrefs=/home/u/user_prefs.txt\nOptions=\"'-L'\"\nSpamdHosts=\nParallelScans=2\nScanTimeout=-1\n";

TEST(SaveSettings, RecordAndFileToBytes) {
  const struct {
    const char* what;
    std::optional<std::string> before;
    Saver save;
    std::string after;
  } cases[] = {
      {"new file: both sections in order, no form", std::nullopt, SaveSettings, kSavedSample},
      {"existing file: values change in place, new keys join their section, the rest stays",
       "; Norvane\r\n[Settings]\r\nDEBUG = 0\r\nDirToMonitor=/old\r\nMine=keep\r\n\r\n[form]\r\nFormTop=1\r\n"
       "FormLeft=2\r\n[spamassassin]\r\nOptions=-a -L\r\n",
       SaveSettings,
       "; Norvane\r\n[Settings]\r\nDEBUG = 1\r\nDirToMonitor=/mail store\r\nMine=keep\r\nMonitorSubDirs=1\r\n"
       "StoreLayout=maildir\r\nMessageExtention=.msg\r\nMaxMessageSize=250\r\nSpamAction=4\r\nDoSpamDelPoints=0\r\nSpamDelPoints=12\r\n"
       "MoveDir=\" /spam \"\r\nDoLogging=1\r\nLogFile=/var/log/n.log\r\nMaxRecentLogItems=50\r\nCatchUp=1\r\n"
       "HistoryDays=30\r\nMetricsListen=127.0.0.1:9863\r\n\r\n[form]\r\n"
       "FormTop=1\r\nFormLeft=2\r\n[spamassassin]\r\nOptions=\"'-L'\"\r\nExePath=/usr/bin/spamassassin\r\n"
       "ConfigDir=/usr/share/spamassassin\r\nUserPrefs=/home/u/user_prefs.txt\r\nSpamdHosts=\r\nParallelScans=2\r\n"
       "ScanTimeout=-1\r\n"},
      {"window position: only form, appended", "[settings]\nDebug=2\n", SaveFormPosition,
       "[settings]\nDebug=2\n\n[form]\nFormTop=11\nFormLeft=-7\n"},
      {"window position: existing keys changed", "[FORM]\nformleft=0\nformtop=0\n[settings]\n", SaveFormPosition,
       "[FORM]\nformleft=-7\nformtop=11\n[settings]\n"},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    const RuntimePaths paths = PathsIn(home.path());
    if (c.before) home.write("norvane.ini", *c.before);
    c.save(SampleRecord(), paths);
    EXPECT_EQ(test::ReadFile(IniPath(paths)), c.after) << c.what;
  }
}

TEST(SaveSettings, WhatIsSavedLoadsBack) {
  test::TempHome home;
  const RuntimePaths paths = PathsIn(home.path());
  home.write("norvane.ini", "[settings]\nDebug=2\n");
  TIniRec loaded;
  LoadSettings(loaded, paths);
  SaveSettings(loaded, paths);
  EXPECT_EQ(test::ReadFile(IniPath(paths)).substr(0, 20), "[settings]\nDebug=1\nD") << "Debug kept, written as 1";

  TIniRec saved = SampleRecord();
  SaveSettings(saved, paths);
  SaveFormPosition(saved, paths);
  TIniRec again;
  LoadSettings(again, paths);
  EXPECT_EQ(Describe(again), Describe(saved));
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// A save that fails raises "Unable to write to <file>" and leaves the old file
// as it was and no temporary file behind.
void ExpectSaveFails(Saver save, const TIniRec& rec, const RuntimePaths& paths) {
  const std::string oldBytes = test::ReadFile(IniPath(paths));
  const std::set<std::string> oldEntries = Entries(paths.AppDir);
  try {
    save(rec, paths);
    ADD_FAILURE() << "the save reported no failure";
  } catch (const NorvaneError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + IniPath(paths));
  }
  EXPECT_EQ(test::ReadFile(IniPath(paths)), oldBytes);
  EXPECT_EQ(Entries(paths.AppDir), oldEntries);
}

TEST(SaveSettings, FailureKeepsTheOldFile) {
  const std::string old = "[settings]\nDebug=1\n; mine\n";
  {
    test::TempHome home;
    ExpectSaveFails(SaveSettings, SampleRecord(), PathsIn(home.file("missing")));
    ExpectSaveFails(SaveFormPosition, SampleRecord(), PathsIn(home.file("missing")));
  }
  {
    test::TmpfsMount disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const RuntimePaths paths = PathsIn(disk.path());
    std::ofstream(IniPath(paths)) << old;
    TIniRec huge = SampleRecord();
    huge.DirToMonitor = "/" + std::string(128 * 1024, 'x');  // more than the disk holds: a partial write
    ExpectSaveFails(SaveSettings, huge, paths);
    disk.FillUp();
    ExpectSaveFails(SaveSettings, SampleRecord(), paths);
    ExpectSaveFails(SaveFormPosition, SampleRecord(), paths);
  }
  {
    test::TmpfsMount disk;
    const RuntimePaths paths = PathsIn(disk.path());
    std::ofstream(IniPath(paths)) << old;
    if (!disk.RemountReadOnly()) GTEST_SKIP() << "cannot remount the tmpfs read-only";
    ExpectSaveFails(SaveSettings, SampleRecord(), paths);
    ExpectSaveFails(SaveFormPosition, SampleRecord(), paths);
  }
}

}  // namespace
}  // namespace norvane
