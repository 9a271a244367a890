/*
 * Checks which paths the service needs to write and what the start check says when one of them
 * cannot be written. Settings builds the record for both tables, and CheckText turns the exception
 * of CheckServiceSandbox into a string, so that passing and failing cases share one comparison.
 * The path list is computed from the settings alone, whereas the start check runs against real
 * directories and a read-only mount.
 */
#include "service/service_sandbox.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

TIniRec Settings(std::string watched, TSpamAction action, std::string moveDir, bool logging, bool debug) {
  TIniRec settings;
  settings.DirToMonitor = std::move(watched);
  settings.SpamAction = action;
  settings.MoveDir = std::move(moveDir);
  settings.DoLogging = logging;
  // Set even when logging is off, so the cases show that DoLogging decides whether
  // /var/log/norvane is listed.
  settings.LogFile = "/var/log/norvane/norvane.log";
  settings.Debug = debug;
  return settings;
}

// "/srv/mail/" comes out as /srv/mail, a log file as its directory, and MoveDir counts when spam
// is moved.
TEST(ServiceSandbox, WritablePathsAreWhatTheSettingsName) {
  RuntimePaths paths;
  paths.StateDir = "/var/lib/norvane/";
  paths.DebugLogFile = "/var/lib/norvane/logs/debug.log";
  const struct {
    const char* what;
    TIniRec settings;
    std::vector<std::string> writable;
  } cases[] = {
      {"marking, logging",
       Settings("/srv/mail/", kMarkAction, "/srv/spam", true, false),
       {"/srv/mail", "/var/log/norvane", "/var/lib/norvane"}},
      {"moving: MoveDir too",
       Settings("/srv/mail", kMoveAction, "/srv/spam//", true, false),
       {"/srv/mail", "/srv/spam", "/var/log/norvane", "/var/lib/norvane"}},
      {"no log, no watched tree: the state only",
       Settings("", kDeleteAction, "/srv/spam", false, false),
       {"/var/lib/norvane"}},
      {"the debug log",
       Settings("/srv/mail", kIgnoreAction, "", false, true),
       {"/srv/mail", "/var/lib/norvane/logs", "/var/lib/norvane"}},
      {"moving into each Maildir's own Junk: the watched tree holds it",
       [] {
         TIniRec settings = Settings("/srv/mail", kMoveAction, ".Junk", true, false);
         settings.StoreLayout = kMaildirLayout;
         return settings;
       }(),
       {"/srv/mail", "/var/log/norvane", "/var/lib/norvane"}},
      {"each path once",
       Settings("/var/lib/norvane", kMoveAction, "/var/lib/norvane/", true, false),
       {"/var/lib/norvane", "/var/log/norvane"}},
  };
  // The order is compared too. In the last case three settings name /var/lib/norvane, one with a
  // final slash, and it appears once, at its first place.
  for (const auto& c : cases) EXPECT_EQ(ServiceWritablePaths(c.settings, paths), c.writable) << c.what;
}

TEST(ServiceSandbox, HomeDirectories) {
  for (const char* path : {"/home", "/home/vmail/Maildir", "/root", "/root/.config/norvane", "/run/user/1000"})
    EXPECT_TRUE(UnderHomeDirectories(path)) << path;
  // Whole path components count: /homes/mail begins with the letters of /home but is not below it.
  for (const char* path : {"/homes/mail", "/srv/home", "/var/mail", "/run/users", "/"})
    EXPECT_FALSE(UnderHomeDirectories(path)) << path;
}

// Raises the check's text, or returns "" when it passes.
std::string CheckText(const TIniRec& settings, const RuntimePaths& paths, const std::vector<std::string>& privateTmp) {
  try {
    CheckServiceSandbox(settings, paths, "Norvane", privateTmp);
    return "";
  } catch (const NorvaneError& error) {
    return error.what();
  }
}

TEST(ServiceSandbox, StartCheckNamesTheReadOnlyPathAndTheFix) {
  test::TempHome home;
  // A read-only mount is used because root may write regardless of permission bits.
  test::TmpfsMount readOnly(home.file("store"), "64k");
  if (!readOnly.RemountReadOnly()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  // Creates the logs directory, which serves as the writable one.
  const std::string writable = home.write("logs/x", "");
  RuntimePaths paths;
  paths.DebugLogFile = home.file("logs/debug.log");
  const std::string store = home.file("store");
  const std::string tmp = home.file("tmp");  // stands for the service's private /tmp
  const struct {
    TIniRec settings;
    std::string text;
  } cases[] = {
      {Settings(home.file("logs"), kMarkAction, "", true, true), ""},
      {Settings(home.file("missing"), kMoveAction, home.file("missing/spam"), true, false), ""},
      {Settings(store, kMarkAction, "", true, false),
       store +
           " is not writable in the service's sandbox; allow it with \"systemctl edit Norvane\" and the lines "
           "[Service] ReadWritePaths=" +
           store},
      {Settings(home.file("logs"), kMoveAction, store + "/", true, false),
       store +
           " is not writable in the service's sandbox; allow it with \"systemctl edit Norvane\" and the lines "
           "[Service] ReadWritePaths=" +
           store},
      {Settings(home.file("logs"), kMoveAction, tmp + "/", true, false),
       "MoveDir " + tmp +
           "/ is in the service's private temporary directory, which is emptied when the service "
           "stops; set MoveDir to a lasting directory"},
      {Settings(home.file("logs"), kMoveAction, tmp + "s/spam", true, false), ""},
      {Settings(home.file("logs"), kMarkAction, tmp + "/spam", true, false), ""},
  };
  for (const auto& c : cases) {
    TIniRec settings = c.settings;
    // Replaces the fixed /var/log path with a writable one, so the log cannot cause the failure
    // that a case expects from another path.
    settings.LogFile = home.file("logs/norvane.log");
    // With tmp as private directory, tmp/ is refused as MoveDir while "tmps/spam" passes, as does
    // tmp/spam when spam is only marked.
    EXPECT_EQ(CheckText(settings, paths, {tmp}), c.text) << settings.DirToMonitor << " " << settings.MoveDir;
  }
}

}  // namespace
}  // namespace norvane
