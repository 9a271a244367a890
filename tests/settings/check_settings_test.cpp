/*
 * Checks which settings are refused and under which item each one is reported. SettingsProblems
 * returns a line "- item\r\n" for each refused setting in a fixed order, and an empty string when
 * all pass; CheckSettings shows that list as a single message. The tables start from Valid, a
 * record that passes against the files of the fixture's home, and change what the case is about,
 * so the expected text names just what the change broke. SpamdHosts has the widest effect, as it
 * decides whether ExePath and ConfigDir are tested at all.
 */
#include "settings/check_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "settings/ini_file.h"
#include "settings/settings_store.h"
#include "testsupport/testsupport.h"

namespace norvane {
namespace {

// A home holding everything a valid record names.
class CheckSettingsTest : public ::testing::Test {
 protected:
  // Runs before each test on a new home, so a test may change modes or write files without
  // affecting the next one.
  CheckSettingsTest() {
    ::mkdir(home_.file("mail").c_str(), 0755);
    ::mkdir(home_.file("spam").c_str(), 0755);
    ::mkdir(home_.file("conf").c_str(), 0755);
    // The checks look at the file and do not run it, so one line of script is enough.
    home_.write("spamassassin", "#!/bin/sh\n");
    home_.write("user_prefs.txt", "");
  }

  // Members not set here keep the defaults of TIniRec, so those defaults have to pass the checks
  // too. A new check that refuses a default needs a valid value here, or the "all pass" case
  // fails.
  TIniRec Valid() const {
    TIniRec r;
    r.DirToMonitor = home_.file("mail");
    r.MessageExtention = ".msg";
    r.MaxMessageSize = 100;
    // Marking leaves MoveDir untested, so cases about MoveDir have to set kMoveAction themselves.
    r.SpamAction = kMarkAction;
    r.MoveDir = home_.file("spam");
    // This file is not created: the log's location needs a directory part, but neither the file
    // nor its directory has to exist.
    r.LogFile = home_.file("norvane.log");
    r.ExePath = home_.file("spamassassin");
    r.ConfigDir = home_.file("conf");
    r.UserPrefs = home_.file("user_prefs.txt");
    r.MaxRecentLogItems = 100;
    r.ParallelScans = 1;
    r.ScanTimeout = 120;
    return r;
  }

  test::TempHome home_;
};

TEST_F(CheckSettingsTest, EachTestAndItsItem) {
  // Three wrong paths for the cases below: one that does not exist, a file where a directory is
  // wanted, and a directory where a file is wanted.
  const std::string missing = home_.file("missing");
  const std::string aFile = home_.file("user_prefs.txt");
  const std::string aDir = home_.file("conf");
  const struct {
    const char* what;
    // Applied to a fresh copy of Valid. The lambdas that use the paths above or home_ capture by
    // reference, which is fine as they run before this test ends.
    std::function<void(TIniRec&)> change;
    const char* items;
  } cases[] = {
      {"all pass", [](TIniRec&) {}, ""},
      {"monitor dir empty", [](TIniRec& r) { r.DirToMonitor = ""; }, "- Directory to monitor\r\n"},
      {"monitor dir missing", [&](TIniRec& r) { r.DirToMonitor = missing; }, "- Directory to monitor\r\n"},
      {"monitor dir a file", [&](TIniRec& r) { r.DirToMonitor = aFile; }, "- Directory to monitor\r\n"},
      {"extension without dot", [](TIniRec& r) { r.MessageExtention = "msg"; }, "- Message extension\r\n"},
      {"extension empty", [](TIniRec& r) { r.MessageExtention = ""; }, "- Message extension\r\n"},
      {"extension with '/' after the dot", [](TIniRec& r) { r.MessageExtention = ".d/msg"; },
       "- Message extension\r\n"},
      {"colon is an ordinary character", [](TIniRec& r) { r.MessageExtention = ".a:b"; }, ""},
      {"extension with two dots never matches", [](TIniRec& r) { r.MessageExtention = ".msg.gz"; },
       "- Message extension\r\n"},
      {"extension with a dot not at the start", [](TIniRec& r) { r.MessageExtention = "a.msg"; },
       "- Message extension\r\n"},
      {"extension with '/' before the dot", [](TIniRec& r) { r.MessageExtention = "/.msg"; },
       "- Message extension\r\n"},
      {"layout maildir", [](TIniRec& r) { r.StoreLayout = kMaildirLayout; }, ""},
      {"layout unknown", [](TIniRec& r) { r.StoreLayout = kUnknownLayout; }, "- Store layout\r\n"},
      {"Maildirs need no extension",
       [](TIniRec& r) {
         // The extension test is dropped for Maildirs, so the empty extension that is refused in
         // an earlier case passes here.
         r.StoreLayout = kMaildirLayout;
         r.MessageExtention = "";
       },
       ""},
      {"max message size 0", [](TIniRec& r) { r.MaxMessageSize = 0; }, "- Maximum message size\r\n"},
      {"a line break no file line holds", [&](TIniRec& r) { r.LogFile += "\nDirToMonitor=/"; }, "- Log file location\r\n"},
      {"a carriage return", [](TIniRec& r) { r.JunkFolders = ".Junk\r.Spam"; }, "- Junk folders\r\n"},
      {"a NUL", [](TIniRec& r) { r.SpamdHosts = std::string("h:1\0", 4); }, "- Spamd hosts\r\n"},
      {"max message size negative", [](TIniRec& r) { r.MaxMessageSize = -5; }, "- Maximum message size\r\n"},
      {"max message size 1", [](TIniRec& r) { r.MaxMessageSize = 1; }, ""},
      {"max message size the largest number", [](TIniRec& r) { r.MaxMessageSize = 2147483647; }, ""},
      {"max message size not a number in the file", [](TIniRec& r) { r.MaxMessageSize = kNotANumber; },
       "- Maximum message size\r\n"},
      {"spam action unknown", [](TIniRec& r) { r.SpamAction = kUnknownAction; }, "- Spam action\r\n"},
      {"spam action out of the enum", [](TIniRec& r) { r.SpamAction = static_cast<TSpamAction>(5); },
       "- Spam action\r\n"},
      {"spam action 3", [](TIniRec& r) { r.SpamAction = kIgnoreAction; }, ""},
      {"move dir empty with action 4",
       [](TIniRec& r) {
         // The action has to change as well: with kMarkAction the empty MoveDir would pass, as the
         // case "move dir not tested for other actions" shows.
         r.SpamAction = kMoveAction;
         r.MoveDir = "";
       },
       "- Message move directory\r\n"},
      {"move dir a file with action 4",
       [&](TIniRec& r) {
         // The path exists but is a file, so this tells a test for a directory from a test for
         // mere existence.
         r.SpamAction = kMoveAction;
         r.MoveDir = aFile;
       },
       "- Message move directory\r\n"},
      {"move dir inside the watched tree",
       [&](TIniRec& r) {
         // Moving spam into the watched tree, even to its top directory, is accepted.
         r.SpamAction = kMoveAction;
         r.MoveDir = r.DirToMonitor;
       },
       ""},
      {"move dir not tested for other actions", [](TIniRec& r) { r.MoveDir = ""; }, ""},
      {"log file without directory, logging off",
       [](TIniRec& r) {
         // The location is tested although logging is off, and a bare file name has no directory
         // part.
         r.LogFile = "norvane.log";
         r.DoLogging = false;
       },
       "- Log file location\r\n"},
      {"log file with only a colon", [](TIniRec& r) { r.LogFile = "C:norvane.log"; }, "- Log file location\r\n"},
      {"log file directory need not exist", [&](TIniRec& r) { r.LogFile = missing + "/n.log"; }, ""},
      {"executable missing", [&](TIniRec& r) { r.ExePath = missing; }, "- SpamAssassin executable location\r\n"},
      {"executable a directory", [&](TIniRec& r) { r.ExePath = aDir; }, "- SpamAssassin executable location\r\n"},
      {"config dir a file", [&](TIniRec& r) { r.ConfigDir = aFile; }, "- SpamAssassin config directory\r\n"},
      {"user prefs missing", [&](TIniRec& r) { r.UserPrefs = missing; }, "- SpamAssassin user preference file\r\n"},
      {"user prefs a directory", [&](TIniRec& r) { r.UserPrefs = aDir; }, "- SpamAssassin user preference file\r\n"},
      {"parallel scans 0", [](TIniRec& r) { r.ParallelScans = 0; }, "- Parallel scans\r\n"},
      {"parallel scans 17", [](TIniRec& r) { r.ParallelScans = 17; }, "- Parallel scans\r\n"},
      {"parallel scans 16", [](TIniRec& r) { r.ParallelScans = 16; }, ""},
      {"scan timeout -1", [](TIniRec& r) { r.ScanTimeout = -1; }, "- Scan timeout\r\n"},
      {"scan timeout 0", [](TIniRec& r) { r.ScanTimeout = 0; }, ""},
      {"scan timeout a day", [](TIniRec& r) { r.ScanTimeout = kMaxScanTimeout; }, ""},
      {"scan timeout over a day", [](TIniRec& r) { r.ScanTimeout = kMaxScanTimeout + 1; }, "- Scan timeout\r\n"},
      {"parallel scans not a number in the file", [](TIniRec& r) { r.ParallelScans = kNotANumber; },
       "- Parallel scans\r\n"},
      {"scan timeout not a number in the file", [](TIniRec& r) { r.ScanTimeout = kNotANumber; }, "- Scan timeout\r\n"},
      {"history days 0 keeps all", [](TIniRec& r) { r.HistoryDays = 0; }, ""},
      {"history days a century", [](TIniRec& r) { r.HistoryDays = 36500; }, ""},
      {"history days -1", [](TIniRec& r) { r.HistoryDays = -1; }, "- History days\r\n"},
      {"history days -5", [](TIniRec& r) { r.HistoryDays = -5; }, "- History days\r\n"},
      {"history days beyond a century", [](TIniRec& r) { r.HistoryDays = 36501; }, "- History days\r\n"},
      {"history days not a number in the file", [](TIniRec& r) { r.HistoryDays = kNotANumber; }, "- History days\r\n"},
      {"catch up off", [](TIniRec& r) { r.CatchUp = 0; }, ""},
      {"catch up on", [](TIniRec& r) { r.CatchUp = 1; }, ""},
      {"catch up 2", [](TIniRec& r) { r.CatchUp = 2; }, "- Catch up\r\n"},
      {"catch up 7", [](TIniRec& r) { r.CatchUp = 7; }, "- Catch up\r\n"},
      {"catch up -1", [](TIniRec& r) { r.CatchUp = -1; }, "- Catch up\r\n"},
      {"catch up not a number in the file", [](TIniRec& r) { r.CatchUp = kNotANumber; }, "- Catch up\r\n"},
      {"every other switch is 0 or 1 too",
       [](TIniRec& r) { r.Debug = r.MonitorSubDirs = r.DoSpamDelPoints = r.DoLogging = 2; },
       "- Debug log\r\n- Monitor subdirectories\r\n- Delete spam over points\r\n- Keep a log file\r\n"},
      {"spam points at the form's limits",
       [](TIniRec& r) {
         // 500 and 1000 are the highest values accepted; the cases after this one show 501 and
         // 1001 refused.
         r.SpamDelPoints = 500;
         r.MaxRecentLogItems = 1000;
       },
       ""},
      {"spam points negative", [](TIniRec& r) { r.SpamDelPoints = -3; }, "- Spam points\r\n"},
      {"spam points beyond the form's limit", [](TIniRec& r) { r.SpamDelPoints = 501; }, "- Spam points\r\n"},
      {"recent log items 0", [](TIniRec& r) { r.MaxRecentLogItems = 0; }, "- Recent activity log items\r\n"},
      {"recent log items beyond the form's limit", [](TIniRec& r) { r.MaxRecentLogItems = 1001; },
       "- Recent activity log items\r\n"},
      {"metrics off", [](TIniRec& r) { r.MetricsListen = ""; }, ""},
      {"metrics on a port", [](TIniRec& r) { r.MetricsListen = "9863"; }, ""},
      {"metrics on an address", [](TIniRec& r) { r.MetricsListen = "[::1]:9863"; }, ""},
      {"metrics on a word", [](TIniRec& r) { r.MetricsListen = "abc"; }, "- Metrics address\r\n"},
      {"metrics on a host name", [](TIniRec& r) { r.MetricsListen = "localhost:9863"; }, "- Metrics address\r\n"},
      {"metrics on a port beyond 65535", [](TIniRec& r) { r.MetricsListen = "127.0.0.1:70000"; },
       "- Metrics address\r\n"},
      {"users from a pattern", [](TIniRec& r) { r.UserFromPath = "/var/vmail/%d/%u/Maildir"; }, ""},
      {"users from a pattern without %u", [](TIniRec& r) { r.UserFromPath = "/var/vmail/%d"; }, "- User from path\r\n"},
      {"spam to each Maildir's own Junk",
       [](TIniRec& r) {
         // With Maildirs a folder name is enough, since it stands for a folder inside each
         // Maildir; no directory of that name has to exist in the home.
         r.StoreLayout = kMaildirLayout;
         r.SpamAction = kMoveAction;
         r.MoveDir = ".Junk";
       },
       ""},
      {"a folder name as MoveDir without Maildirs",
       [](TIniRec& r) {
         // The same name under the default layout is tested as a directory path and refused, so
         // the layout alone makes the difference between these two cases.
         r.SpamAction = kMoveAction;
         r.MoveDir = ".Junk";
       },
       "- Message move directory\r\n"},
  };
  for (const auto& c : cases) {
    TIniRec rec = Valid();
    c.change(rec);
    // The whole text is compared, so an extra item fails a case just as a missing one does.
    EXPECT_EQ(SettingsProblems(rec), c.items) << c.what;
  }
}

// The file's text as a run loads it: what cannot be read is refused, never run as a default.
TEST_F(CheckSettingsTest, WhatTheFileHoldsIsCheckedAsLoaded) {
  const struct {
    const char* section;
    const char* key;
    // Text that is not wholly a number is refused instead of being read in part: "10M" does not
    // become 10. An empty value is refused for SpamAction and ScanTimeout, and text under [form]
    // brings no item.
    const char* text;
    const char* items;
  } cases[] = {
      {"settings", "SpamAction", "4", ""},
      {"settings", "SpamAction", "abc", "- Spam action\r\n"},
      {"settings", "SpamAction", "", "- Spam action\r\n"},
      {"settings", "SpamAction", "9", "- Spam action\r\n"},
      {"settings", "StoreLayout", "Maildir", "- Store layout\r\n"},
      {"settings", "StoreLayout", "", "- Store layout\r\n"},
      {"settings", "HistoryDays", "abc", "- History days\r\n"},
      {"settings", "HistoryDays", "-1", "- History days\r\n"},
      {"settings", "HistoryDays", "-5", "- History days\r\n"},
      {"settings", "CatchUp", "2", "- Catch up\r\n"},
      {"settings", "CatchUp", "7", "- Catch up\r\n"},
      {"settings", "CatchUp", "yes", "- Catch up\r\n"},
      {"settings", "MetricsListen", "abc", "- Metrics address\r\n"},
      {"settings", "MetricsListen", "9863", ""},
      {"settings", "MaxMessageSize", "-5", "- Maximum message size\r\n"},
      {"settings", "MaxMessageSize", "10M", "- Maximum message size\r\n"},
      {"settings", "MonitorSubDirs", "yes", "- Monitor subdirectories\r\n"},
      {"spamassassin", "ParallelScans", "abc", "- Parallel scans\r\n"},
      {"spamassassin", "ScanTimeout", "", "- Scan timeout\r\n"},
      {"form", "FormTop", "abc", ""},
  };
  RuntimePaths paths;
  // The final slash is needed because AppDir is a directory prefix, as with the other directories
  // held in RuntimePaths.
  paths.AppDir = home_.path() + "/";
  for (const auto& c : cases) {
    ::unlink(IniPath(paths).c_str());
    // Writes a complete valid file first, so that the key changed next is the one thing that can
    // be refused.
    SaveSettings(Valid(), paths);
    IniFile ini(IniPath(paths));
    ini.WriteString(c.section, c.key, c.text);
    // The new value has to be in the file before LoadSettings reads it; WriteString changes the
    // IniFile object, and Save writes it out.
    ini.Save();
    // A new record for each case, so that no value from the previous file can hide a key that
    // failed to load.
    TIniRec loaded;
    LoadSettings(loaded, paths);
    EXPECT_EQ(SettingsProblems(loaded), c.items) << c.key << "=" << c.text;
  }
}

TEST_F(CheckSettingsTest, SpamdHostsReplaceTheProgramTests) {
  // A host needs a port from 1 to 65535, and a socket needs a path starting with "/". Spaces
  // around an entry are dropped, but an empty entry, as in "a:1,,b:2" or after a last comma,
  // spoils the list. The prefix "ssl:" is taken in either case and goes with host and port, not
  // with a socket.
  const struct {
    const char* hosts;
    bool valid;
  } cases[] = {
      {"localhost:783", true},
      {"10.0.0.1:1,  spam.example:65535 ,/run/spamd.sock", true},
      {"[::1]:783", true},
      {"/run/spamd/spamd.sock", true},
      {"ssl:spamd.example:783, SSL:[::1]:783", true},
      {"ssl:/run/spamd.sock", false},
      {"ssl:spamd.example", false},
      {"localhost", false},
      {"localhost:", false},
      {":783", false},
      {"localhost:0", false},
      {"localhost:65536", false},
      {"localhost:78x", false},
      {"localhost:-1", false},
      {"local host:783", false},
      {"run/spamd.sock", false},
      {"a:1,,b:2", false},
      {"a:1,", false},
      {"  ", false},
  };
  for (const auto& c : cases) {
    TIniRec rec = Valid();
    // Both values would be refused on their own. With any text in SpamdHosts, even a wrong one,
    // they are not reported, so the expected item is "Spamd hosts" or nothing.
    rec.ExePath = home_.file("missing");
    rec.ConfigDir = "";
    rec.SpamdHosts = c.hosts;
    EXPECT_EQ(SettingsProblems(rec), c.valid ? "" : "- Spamd hosts\r\n") << c.hosts;
  }
  TIniRec rec = Valid();
  rec.SpamdHosts = "localhost:783";
  // UserPrefs stays required with a spamd host, unlike the program and its config directory.
  rec.UserPrefs = "";
  EXPECT_EQ(SettingsProblems(rec), "- SpamAssassin user preference file\r\n") << "still given to spamd";
}

TEST_F(CheckSettingsTest, TlsFilesMustExistComeInPairsAndKeepTheKeyPrivate) {
  // Empty files are enough, so the check does not look at what a certificate or key contains.
  const std::string pem = home_.write("file.pem", "");
  const std::string key = home_.write("file.key", "");
  const std::string missing = home_.file("missing");
  const struct {
    const char* what;
    std::string ca, cert, key;
    // The read bits for group and others decide: 0640 and 0604 each have one of them and are
    // refused, while 0620 gives the group write access alone and passes.
    mode_t keyMode;
    // An incomplete pair is reported under the key's item whichever half is absent; a certificate
    // path that leads nowhere has an item of its own.
    const char* items;
  } cases[] = {
      {"none", "", "", "", 0600, ""},
      {"all there", pem, pem, key, 0600, ""},
      {"a CA alone", pem, "", "", 0600, ""},
      {"CA missing", missing, "", "", 0600, "- Spamd CA file\r\n"},
      {"certificate missing", "", missing, key, 0600, "- Spamd client certificate file\r\n"},
      {"key missing", "", pem, missing, 0600, "- Spamd client key file\r\n"},
      {"certificate without key", "", pem, "", 0600, "- Spamd client key file\r\n"},
      {"key without certificate", "", "", key, 0600, "- Spamd client key file\r\n"},
      {"key a directory", "", pem, home_.file("conf"), 0600, "- Spamd client key file\r\n"},
      {"key readable by the group", "", pem, key, 0640, "- Spamd client key file\r\n"},
      {"key readable by others", "", pem, key, 0604, "- Spamd client key file\r\n"},
      {"key writable by the group only", "", pem, key, 0620, ""},
  };
  for (const auto& c : cases) {
    // Sets the mode anew for each case, so that a mode such as 0640 does not carry over into the
    // next one.
    ASSERT_EQ(::chmod(key.c_str(), c.keyMode), 0);
    TIniRec rec = Valid();
    rec.SpamdHosts = "ssl:spamd.example:783";
    rec.SpamdCAFile = c.ca;
    rec.SpamdCertFile = c.cert;
    rec.SpamdKeyFile = c.key;
    EXPECT_EQ(SettingsProblems(rec), c.items) << c.what;
  }
}

TEST_F(CheckSettingsTest, OurOwnSpamdStandsAloneAndKeepsTheProgramTests) {
  const struct {
    // The word "private" must be the whole value, in lower case; blanks around it are dropped, but
    // a comma or a second entry makes it a wrong host list.
    const char* hosts;
    const char* problems;
  } cases[] = {
      {"private", ""},
      {" private\t", ""},
      {"private, localhost:783", "- Spamd hosts\r\n"},
      {"private,", "- Spamd hosts\r\n"},
      {"Private", "- Spamd hosts\r\n"},
  };
  for (const auto& c : cases) {
    TIniRec rec = Valid();
    rec.SpamdHosts = c.hosts;
    EXPECT_EQ(SettingsProblems(rec), c.problems) << c.hosts;
  }
  TIniRec rec = Valid();
  // Unlike the hosts in the test before, "private" does not replace the program tests, so the
  // missing program and the empty ConfigDir are both reported.
  rec.SpamdHosts = "private";
  rec.ExePath = home_.file("missing");
  rec.ConfigDir = "";
  EXPECT_EQ(SettingsProblems(rec), "- SpamAssassin executable location\r\n- SpamAssassin config directory\r\n")
      << "the daemon reads ConfigDir, and the program stands in for it";
}

TEST_F(CheckSettingsTest, ShowsEveryProblemInOneMessage) {
  test::RecordingMessages messages;
  // A valid record returns true and shows nothing, so the message counted below must come from the
  // second call.
  EXPECT_TRUE(CheckSettings(Valid(), messages));
  EXPECT_TRUE(messages.messages.empty());

  TIniRec rec;  // as after a start without a file, with nothing found
  // With this action the empty MoveDir is a problem too, which puts its item into the list.
  rec.SpamAction = kMoveAction;
  // A wrong host still counts as a host given, so the program and config directory are left out of
  // this list although both are empty.
  rec.SpamdHosts = "nohost";
  EXPECT_FALSE(CheckSettings(rec, messages));
  // Nine problems are found, yet the user sees one message.
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0],
            "Norvane settings are not correct (or not yet set), please check the settings:\r\n\r\n"
            "- Directory to monitor\r\n- Message extension\r\n- Maximum message size\r\n"
            "- Message move directory\r\n- Log file location\r\n- Recent activity log items\r\n"
            "- SpamAssassin user preference file\r\n- Spamd hosts\r\n- Parallel scans\r\n");
  EXPECT_TRUE(messages.errors.empty());

  // Without hosts the host item goes away and the items for the program and the config directory
  // come in. The timeout of -5 adds the last line, for eleven in all.
  rec.SpamdHosts = "";
  rec.ScanTimeout = -5;
  EXPECT_EQ(SettingsProblems(rec),
            "- Directory to monitor\r\n- Message extension\r\n- Maximum message size\r\n"
            "- Message move directory\r\n- Log file location\r\n- Recent activity log items\r\n"
            "- SpamAssassin executable location\r\n- SpamAssassin config directory\r\n"
            "- SpamAssassin user preference file\r\n- Parallel scans\r\n- Scan timeout\r\n");
}

}  // namespace
}  // namespace norvane
