/*
 * Checks how the settings record and norvane.ini turn into each other. Table-driven tests load a
 * file's text into a TIniRec and compare it with the defaults plus the expected differences, or
 * save a record and compare the resulting bytes. Records are compared as text built from the rows
 * of SettingsTable(), so a key added there joins these checks by itself. Further tests take values
 * through save and load, and make saves fail to show that the old file survives. Tests that touch
 * the disk work in a temporary directory or tmpfs of their own.
 */
#include "settings/settings_store.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "settings/ini_file.h"
#include "settings/setting_value.h"
#include "settings/settings_table.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

// Every key of the table, one per line, so that a mismatch shows which.
std::string Describe(const TIniRec& r) {
  // A value for which ValueText gives nothing prints as "(unreadable)", so two records that both
  // hold such a value still compare equal. A field of TIniRec without a row in the table does not
  // show up here, and a difference in it goes unnoticed.
  std::string text;
  for (const SettingRow& row : SettingsTable())
    text += std::string(row.key) + "=" + ValueText(row, r).value_or("(unreadable)") + "\n";
  return text;
}

using Saver = void (*)(const TIniRec&, const RuntimePaths&);

RuntimePaths PathsIn(const std::string& appDir) {
  RuntimePaths paths;
  // The trailing slash is needed: DefaultsFor appends file names such as "norvane.log" directly to
  // AppDir.
  paths.AppDir = appDir + "/";
  paths.TempDir = "/var/tmp/x/";
  return paths;
}

TIniRec DefaultsFor(const RuntimePaths& paths) {
  // What LoadSettings must give when the file sets nothing. Fields left out, such as Debug or the
  // form position, keep the initial values of TIniRec. MoveDir repeats the TempDir set in PathsIn,
  // so the two literals must change together.
  return {.DirToMonitor = "",
          .StoreLayout = kFilesLayout,
          .MessageExtention = ".msg",
          .MaxMessageSize = 100,
          .SpamAction = kMarkAction,
          .SpamDelPoints = 10,
          .MoveDir = "/var/tmp/x/",
          .DoLogging = true,
          .LogFile = paths.AppDir + "norvane.log",
          .MaxRecentLogItems = 100,
          .CatchUp = true,
          .HistoryDays = 90,
          .KeepOriginals = 14,
          .KeepOriginalsMB = 1024,
          .JunkFolders = ".Junk,.Spam",
          .TrashFolders = ".Trash,.Deleted Messages,.Deleted Items",
          .ExePath = "/usr/bin/spamassassin",
          .ConfigDir = "/usr/share/spamassassin",
          .UserPrefs = paths.AppDir + "user_prefs.txt",
          .Options = "-L",
          .SpamdHosts = "private",
          .ParallelScans = 1,
          .ScanTimeout = 120};
}

// Each case lists only what differs from the defaults, so it also proves that no other key of the
// table moved. A number that cannot be read becomes kNotANumber, except for the form position,
// which falls back to its default. In the long value case the file holds a slash and 3000 letters,
// 3001 characters, of which the first 2047 are kept: the slash and 2046 letters.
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
       "[SETTINGS]\ndebug=0\ndirtomonitor=/"
       "mail\nMonitorSubDirs=1\nstorelayout=maildir\nMessageExtention=.eml\nMaxMessageSize=0x200\n"
       "SpamAction=4\nDoSpamDelPoints=1\nSpamDelPoints=-3\nMoveDir=/spam/\nDoLogging=0\nLogFile=/l.log\n"
       "MaxRecentLogItems=2000\nCatchUp=0\nHistoryDays=0\nmetricslisten=[::1]:9863\n[SpamAssassin]\nExePath=/bin/"
       "sa\nConfigDir=/c\nUserPrefs=/u\nOptions= -L  -t \n"
       "spamdhosts=localhost:783\nParallelScans=4\nScanTimeout=0\n[Form]\nformtop=-20\nFORMLEFT=30\n",
       [](TIniRec& r) {
         // Section and key names match in any letter case: "[SETTINGS]" and "dirtomonitor" fill
         // the same field as the usual spelling.
         r.DirToMonitor = "/mail";
         r.MonitorSubDirs = true;
         r.StoreLayout = kMaildirLayout;
         r.MessageExtention = ".eml";
         // Hexadecimal is accepted: 0x200 is 2 * 256 = 512.
         r.MaxMessageSize = 512;
         r.SpamAction = kMoveAction;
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
         // Blanks around the value are dropped, while the two between the options stay.
         r.Options = "-L  -t";
         r.SpamdHosts = "localhost:783";
         r.ParallelScans = 4;
         r.ScanTimeout = 0;
         r.FormTop = -20;
         r.FormLeft = 30;
       }},
      {"a switch is 0 or 1: another number is kept for the check, a word cannot be read",
       "[settings]\nDebug=2\nDoLogging=yes\nMonitorSubDirs=\nDoSpamDelPoints=-1\nCatchUp=0x1\n",
       [](TIniRec& r) {
         // Held as a number and not as a bool, otherwise 2 would collapse to 1 and the later check
         // could not refuse it. CatchUp=0x1 in the same file reads as 1, which is the default, so
         // it needs no line here.
         r.Debug = 2;
         r.DoLogging = kNotANumber;
         r.MonitorSubDirs = kNotANumber;
         r.DoSpamDelPoints = -1;
       }},
      {"numbers that cannot be read are kept for the check to refuse, not defaulted",
       "[settings]\nMaxMessageSize=abc\nSpamDelPoints=4294967296\nMaxRecentLogItems=1e3\nHistoryDays=abc\n"
       "[spamassassin]\nParallelScans=abc\nScanTimeout=99999999999\n",
       [](TIniRec& r) {
         r.MaxMessageSize = kNotANumber;
         // 4294967296 is 2 to the power of 32. Cut to 32 bits it would become 0 and pass for a
         // real setting, so overflow has to count as unreadable.
         r.SpamDelPoints = kNotANumber;
         r.MaxRecentLogItems = kNotANumber;
         r.HistoryDays = kNotANumber;
         r.ParallelScans = kNotANumber;
         r.ScanTimeout = kNotANumber;
       }},
      {"an empty number is no number either",
       "[settings]\nHistoryDays=\n[spamassassin]\nParallelScans=\nScanTimeout=\n",
       [](TIniRec& r) {
         r.HistoryDays = kNotANumber;
         r.ParallelScans = kNotANumber;
         r.ScanTimeout = kNotANumber;
       }},
      {"numbers out of range are taken as they are, for the check",
       "[settings]\nHistoryDays=-5\nMaxMessageSize=-5\n[spamassassin]\nParallelScans=17\n",
       [](TIniRec& r) {
         r.HistoryDays = -5;
         r.MaxMessageSize = -5;
         r.ParallelScans = 17;
       }},
      {"the window's position falls back to its default", "[form]\nFormTop=1e3\nFormLeft=\n", [](TIniRec&) {}},
      {"an action that names none is unknown", "[settings]\nSpamAction=9\n",
       [](TIniRec& r) { r.SpamAction = kUnknownAction; }},
      {"... a word too, never the default Mark", "[settings]\nSpamAction=abc\n",
       [](TIniRec& r) { r.SpamAction = kUnknownAction; }},
      {"... and an empty one", "[settings]\nSpamAction=\n", [](TIniRec& r) { r.SpamAction = kUnknownAction; }},
      {"an unknown layout", "[settings]\nStoreLayout=mbox\n", [](TIniRec& r) { r.StoreLayout = kUnknownLayout; }},
      {"choices are texts whose letter case counts", "[settings]\nStoreLayout=Maildir\nSpamAction=01\n",
       [](TIniRec& r) {
         // Read as a number, "01" would be 1. Compared as text it matches no choice, just as
         // "Maildir" does not match "maildir".
         r.StoreLayout = kUnknownLayout;
         r.SpamAction = kUnknownAction;
       }},
      {"an address is kept as written, for the check", "[settings]\nMetricsListen=abc\n",
       [](TIniRec& r) { r.MetricsListen = "abc"; }},
      {"empty strings are values, not missing keys", "[settings]\nMessageExtention=\n[spamassassin]\nOptions=\n",
       [](TIniRec& r) {
         // The empty text replaces the default ".msg", and below it the default "-L". Only a key
         // that is absent from the file gets its default.
         r.MessageExtention = "";
         r.Options = "";
       }},
      {"an empty SpamdHosts keeps the program for each message", "[spamassassin]\nSpamdHosts=\n",
       [](TIniRec& r) { r.SpamdHosts = ""; }},
      {"long value cut", "[settings]\nDirToMonitor=/" + std::string(3000, 'd') + "\n",
       [](TIniRec& r) { r.DirToMonitor = "/" + std::string(2046, 'd'); }},
      {"keys in the wrong section are not found", "[form]\nDebug=1\n[settings]\nFormTop=5\n", [](TIniRec&) {}},
      {"counters in the file are ignored", "[settings]\nProcessedCount=5\nSpamCount=7\n", [](TIniRec&) {}},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    const RuntimePaths paths = PathsIn(home.path());
    // Without a text no file is created at all, which is a different case from an empty file.
    if (c.file) home.write("norvane.ini", *c.file);
    // Built anew for each case, because LogFile and UserPrefs lie under that case's own directory.
    TIniRec expected = DefaultsFor(paths);
    c.differences(expected);
    TIniRec rec;
    LoadSettings(rec, paths);
    EXPECT_EQ(Describe(rec), Describe(expected)) << c.what;
  }
}

// The record that the save tests write. MoveDir with outer blanks and Options with its own quotes
// are there to exercise quoting, and the form position is set so that a save that wrongly includes
// it shows up. The three Spamd file settings are left out and are expected in the file as empty
// values.
TIniRec SampleRecord() {
  return {.Debug = true,
          .DirToMonitor = "/mail store",
          .MonitorSubDirs = true,
          .StoreLayout = kMaildirLayout,
          .MessageExtention = ".msg",
          .MaxMessageSize = 250,
          .SpamAction = kMoveAction,
          .DoSpamDelPoints = false,
          .SpamDelPoints = 12,
          .MoveDir = " /spam ",
          .DoLogging = true,
          .LogFile = "/var/log/n.log",
          .MaxRecentLogItems = 50,
          .CatchUp = true,
          .HistoryDays = 30,
          .KeepOriginals = 7,
          .KeepOriginalsMB = 0,
          .MetricsListen = "127.0.0.1:9863",
          .UserFromPath = "/var/vmail/%d/%u/Maildir",
          .LearnFromMoves = true,
          .JunkFolders = ".Junk",
          .TrashFolders = ".Bin",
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

// The bytes SaveSettings writes for SampleRecord() into a new file. Loading drops outer blanks, so
// " /spam " stands in double quotes to keep them, and so does a value with quotes of its own.
// There is no [form] section, although the record holds FormTop and FormLeft.
const char kSavedSample[] =
    "[settings]\nDebug=1\nDirToMonitor=/mail store\nMonitorSubDirs=1\nStoreLayout=maildir\nMessageExtention=.msg\nMaxMessageSize=250\n"
    "SpamAction=4\nDoSpamDelPoints=0\nSpamDelPoints=12\nMoveDir=\" /spam \"\nDoLogging=1\nLogFile=/var/log/n.log\n"
    "MaxRecentLogItems=50\nCatchUp=1\nHistoryDays=30\nKeepOriginals=7\nKeepOriginalsMB=0\nMetricsListen=127.0.0.1:9863\nUserFromPath=/var/vmail/%d/%u/Maildir\nLearnFromMoves=1\nJunkFolders=.Junk\n"
    "TrashFolders=.Bin\n\n[spamassassin]\nExePath=/usr/bin/spamassassin\nConfigDir=/usr/share/spamassassin\n"
    "UserPrefs=/home/u/user_prefs.txt\nOptions=\"'-L'\"\nSpamdHosts=\nSpamdCAFile=\nSpamdCertFile=\nSpamdKeyFile=\n"
    "ParallelScans=2\nScanTimeout=-1\n";

// Compares whole files, so order, line ends and spacing count too. In the existing file "DEBUG =
// 0" becomes "DEBUG = 1" with its spelling and blanks kept, new keys go after Mine=keep but before
// the blank line, and they take over the file's CRLF line ends. Each saver must leave the other's
// keys alone: FormTop stays 1 under SaveSettings though the record says 11, and Debug stays 2
// under SaveFormPosition.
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
       "HistoryDays=30\r\nKeepOriginals=7\r\nKeepOriginalsMB=0\r\nMetricsListen=127.0.0.1:9863\r\nUserFromPath=/var/vmail/%d/%u/Maildir\r\nLearnFromMoves=1\r\n"
       "JunkFolders=.Junk\r\nTrashFolders=.Bin\r\n\r\n[form]\r\n"
       "FormTop=1\r\nFormLeft=2\r\n[spamassassin]\r\nOptions=\"'-L'\"\r\nExePath=/usr/bin/spamassassin\r\n"
       "ConfigDir=/usr/share/spamassassin\r\nUserPrefs=/home/u/user_prefs.txt\r\nSpamdHosts=\r\nSpamdCAFile=\r\n"
       "SpamdCertFile=\r\nSpamdKeyFile=\r\nParallelScans=2\r\nScanTimeout=-1\r\n"},
      {"window position: only form, appended", "[settings]\nDebug=2\n", SaveFormPosition,
       "[settings]\nDebug=2\n\n[form]\nFormTop=11\nFormLeft=-7\n"},
      {"window position: existing keys changed", "[FORM]\nformleft=0\nformtop=0\n[settings]\n", SaveFormPosition,
       "[FORM]\nformleft=-7\nformtop=11\n[settings]\n"},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    const RuntimePaths paths = PathsIn(home.path());
    // When there is no earlier text, the save itself has to create the file.
    if (c.before) home.write("norvane.ini", *c.before);
    c.save(SampleRecord(), paths);
    EXPECT_EQ(test::ReadFile(IniPath(paths)), c.after) << c.what;
  }
}

// First takes values the check would refuse through load and save, then a full record. Both halves
// use the same file, so the second also shows that good values replace refused ones.
TEST(SaveSettings, WhatIsSavedLoadsBack) {
  test::TempHome home;
  const RuntimePaths paths = PathsIn(home.path());
  const std::string refused = "[settings]\nDebug=2\nHistoryDays=abc\nSpamAction=x\nStoreLayout=mbox\n";
  home.write("norvane.ini", refused);
  TIniRec loaded;
  LoadSettings(loaded, paths);
  SaveSettings(loaded, paths);
  // Only the start is compared, because the keys the file lacked are added behind these lines. The
  // record has no room for the text "abc", so the save must leave that line as it is instead of
  // writing a default or a marker.
  EXPECT_EQ(test::ReadFile(IniPath(paths)).substr(0, refused.size()), refused)
      << "what the check refuses is saved as the file had it";

  TIniRec saved = SampleRecord();
  SaveSettings(saved, paths);
  // SaveSettings leaves out the form position. Without this second save FormTop and FormLeft would
  // load as their defaults and the comparison below would fail.
  SaveFormPosition(saved, paths);
  TIniRec again;
  LoadSettings(again, paths);
  EXPECT_EQ(Describe(again), Describe(saved));
}

// A value other than the default for every key; a key added to the table without one fails.
const std::map<std::string, std::string> kSampleTexts = {
    {"Debug", "1"},
    {"DirToMonitor", "/srv/mail"},
    {"MonitorSubDirs", "1"},
    {"StoreLayout", "maildir"},
    {"MessageExtention", ".eml"},
    {"MaxMessageSize", "2147483647"},
    {"SpamAction", "3"},
    {"DoSpamDelPoints", "1"},
    {"SpamDelPoints", "500"},
    {"MoveDir", "/srv/spam/"},
    {"DoLogging", "0"},
    {"LogFile", "/var/log/n.log"},
    {"MaxRecentLogItems", "1000"},
    {"CatchUp", "0"},
    {"HistoryDays", "0"},
    {"KeepOriginals", "30"},
    {"KeepOriginalsMB", "0"},
    {"MetricsListen", "[::1]:9863"},
    {"UserFromPath", "/home/%u/Maildir"},
    {"LearnFromMoves", "1"},
    {"JunkFolders", ".Junk,.Quarantine"},
    {"TrashFolders", ".Bin"},
    {"ExePath", "/opt/sa"},
    {"ConfigDir", "/etc/sa"},
    {"UserPrefs", "/etc/sa/prefs"},
    {"Options", "-L -t"},
    {"SpamdHosts", "ssl:spamd.example:783"},
    {"SpamdCAFile", "/etc/norvane/spamd-ca.pem"},
    {"SpamdCertFile", "/etc/norvane/client.pem"},
    {"SpamdKeyFile", "/etc/norvane/client.key"},
    {"ParallelScans", "16"},
    {"ScanTimeout", "0"},
    {"FormTop", "-20"},
    {"FormLeft", "30"},
    {"ActivityColumns", "100,200"},
};

// Takes each row alone through file, record, file and record. Sample texts must be spelled the way
// ValueText prints them: a record keeps the number and not its spelling, so "0x200" would not come
// back as written.
TEST(SettingsTable, EveryKeyLoadsSavesAndLoadsBackAsWritten) {
  for (const SettingRow& row : SettingsTable()) {
    SCOPED_TRACE(row.key);
    const auto sample = kSampleTexts.find(row.key);
    // Has to stop the test, since sample is dereferenced below.
    ASSERT_NE(sample, kSampleTexts.end()) << "no sample text for this key";
    test::TempHome home;
    const RuntimePaths paths = PathsIn(home.path());
    TIniRec defaults;
    LoadSettings(defaults, paths);
    // With a sample equal to the default, a key that is never read would still seem to load
    // correctly.
    ASSERT_NE(ValueText(row, defaults), sample->second) << "the sample is the default";

    home.write("norvane.ini", "[" + std::string(row.section) + "]\n" + row.key + "=" + sample->second + "\n");
    TIniRec loaded;
    LoadSettings(loaded, paths);
    EXPECT_EQ(ValueText(row, loaded), sample->second);
    EXPECT_TRUE(ValuePasses(row, loaded) || row.passes) << "a sample within the range";

    ::unlink(IniPath(paths).c_str());
    // The file written by hand has just been deleted, so what is read below can only come from
    // this save. Rows outside the Saved group are not written by SaveSettings and need the form
    // saver.
    const Saver save = row.group == SettingGroup::Saved ? SaveSettings : SaveFormLayout;
    save(loaded, paths);
    // Reads the raw text through IniFile, so that a mistake made alike in saving and loading
    // cannot cancel itself out.
    EXPECT_EQ(IniFile(IniPath(paths)).ReadValue(row.section, row.key), sample->second);
    TIniRec again;
    LoadSettings(again, paths);
    EXPECT_EQ(Describe(again), Describe(loaded));
  }
}

// A directory that cannot be opened gives an empty set, while an existing one has at least "." and
// "..". A save that created the missing directory would therefore be noticed as well.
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
    // Does not end the function, so the file and the directory are still compared below.
    ADD_FAILURE() << "the save reported no failure";
  } catch (const NorvaneError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + IniPath(paths));
  }
  EXPECT_EQ(test::ReadFile(IniPath(paths)), oldBytes);
  // Compares names only, which is enough to find a leftover temporary file; the contents of the
  // settings file are compared above.
  EXPECT_EQ(Entries(paths.AppDir), oldEntries);
}

// Makes saves fail in three ways: no directory, no space and a read-only file system. The first
// needs no mount and comes first, because GTEST_SKIP leaves the whole test, not just its block.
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
    // The stream is a temporary and closes at the end of this statement, so the old text is in the
    // file before any save starts.
    std::ofstream(IniPath(paths)) << old;
    TIniRec huge = SampleRecord();
    huge.DirToMonitor = "/" + std::string(128 * 1024, 'x');  // more than the disk holds: a partial write
    ExpectSaveFails(SaveSettings, huge, paths);
    // Comes after the huge record, which needs some free space to fail halfway. From here on even
    // the small records find no room.
    disk.FillUp();
    ExpectSaveFails(SaveSettings, SampleRecord(), paths);
    ExpectSaveFails(SaveFormPosition, SampleRecord(), paths);
  }
  {
    test::TmpfsMount disk;
    const RuntimePaths paths = PathsIn(disk.path());
    std::ofstream(IniPath(paths)) << old;
    // Only now, since the old file could not be written to a read-only mount.
    if (!disk.RemountReadOnly()) GTEST_SKIP() << "cannot remount the tmpfs read-only";
    ExpectSaveFails(SaveSettings, SampleRecord(), paths);
    ExpectSaveFails(SaveFormPosition, SampleRecord(), paths);
  }
}

}  // namespace
}  // namespace norvane
