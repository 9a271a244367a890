// The default run on its own spamd: killed with SIGKILL, Norvane leaves no daemon behind, and the
// next run starts a fresh one; a SIGHUP restarts the daemon only when its setup changed; a user's
// move into Junk is learned by that daemon's Bayes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>

#include "processing/learning/bayes_counts.h"
#include "program_run.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ConsoleProgram;
using test::WaitFor;

TEST(PrivateSpamdRun, NorvaneKilledLeavesNoDaemonAndTheNextRunStartsAFreshOne) {
  if (!test::HaveSpamd() || !test::HaveSpamAssassin()) GTEST_SKIP() << "spamd or SpamAssassin is not installed";
  test::TempHome home;
  const std::string inbox = home.path() + "/inbox";
  const std::string tmp = home.path() + "/tmp";
  std::filesystem::create_directories(inbox);
  std::filesystem::create_directories(tmp);
  home.write("user_prefs.txt", test::ReadFile(test::SourcePath("packaging/user_prefs.txt")));
  // No SpamdHosts: the default.
  home.write("norvane.ini", "[settings]\nDirToMonitor=" + inbox + "\nSpamAction=1\nLogFile=" + home.file("n.log") +
                                "\n[spamassassin]\nUserPrefs=" + home.file("user_prefs.txt") + "\n");
  const std::string socketWord = "--socketpath=" + tmp + "/";
  for (const char* name : {"first.msg", "second.msg"}) {
    SCOPED_TRACE(name);
    ConsoleProgram run(home.path());
    run.process().setEnvironment(run.process().environment() << "TMPDIR=" + QString::fromStdString(tmp));
    ASSERT_TRUE(run.start()) << run.err;
    const std::string message = home.write("inbox/" + std::string(name), test::GtubeMessage());
    ASSERT_TRUE(WaitFor([&] {
      run.pump();
      return run.out.find(message) != std::string::npos;
    }, std::chrono::seconds(120))) << run.err;
    EXPECT_NE(run.out.find("Spam message marked."), std::string::npos) << run.out;
    const pid_t daemon = test::ChildWithArgument(static_cast<pid_t>(run.pid()), socketWord);
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(run.pid()), SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&] { return test::ProcessesInGroup(daemon).empty(); })) << "the daemon or a child of it lives on";
    run.process().waitForFinished();
  }
  EXPECT_TRUE(test::ProcessesWithArgument(socketWord).empty());
}

// The lesson goes over the daemon's own socket to the Bayes database its scans read: the one its
// preferences name, written by the account its children run as.
TEST(PrivateSpamdRun, AMoveIntoJunkIsLearnedByTheOwnDaemon) {
  if (!test::HaveSpamd() || !test::HaveSpamAssassin()) GTEST_SKIP() << "spamd or SpamAssassin is not installed";
  test::TempHome home;
  QTemporaryDir open;  // the children need a way in; the home is Norvane's alone
  ASSERT_EQ(::chmod(open.path().toLocal8Bit().constData(), 0755), 0);
  const std::string bayes = open.path().toStdString() + "/bayes";
  ASSERT_EQ(::mkdir(bayes.c_str(), 0755), 0);
  if (const passwd* account = ::geteuid() == 0 ? ::getpwnam("debian-spamd") : nullptr) {
    ASSERT_EQ(::chown(bayes.c_str(), account->pw_uid, account->pw_gid), 0);
  }
  const std::string inbox = home.path() + "/inbox";
  for (const char* folder : {"", "/.Junk"})
    for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(inbox + folder + sub);
  TIniRec sa;
  sa.ExePath = "/usr/bin/spamassassin";
  sa.ConfigDir = "/usr/share/spamassassin";
  sa.UserPrefs = home.write("user_prefs.txt", test::ReadFile(test::SourcePath("packaging/user_prefs.txt")) +
                                                  "\nbayes_path " + bayes + "/bayes\n");
  // No SpamdHosts: Norvane's own spamd scans and learns.
  home.write("norvane.ini", "[settings]\nDirToMonitor=" + inbox + "\nStoreLayout=maildir\nMonitorSubDirs=1"
                            "\nSpamAction=1\nLearnFromMoves=1\nLogFile=" + home.file("n.log") +
                            "\n[spamassassin]\nUserPrefs=" + sa.UserPrefs + "\n");
  ConsoleProgram run(home.path());
  ASSERT_TRUE(run.start()) << run.err;
  const std::string message = home.write("inbox/new/1.host", test::HamMessage());
  ASSERT_TRUE(WaitFor([&] { return run.handledPaths().size() == 1; }, std::chrono::seconds(120))) << run.err;

  std::filesystem::rename(message, inbox + "/.Junk/cur/1.host:2,S");
  ASSERT_TRUE(WaitFor([&] {
    return test::ReadFile(home.file("n.log")).find("Learned as spam: moved to Junk") != std::string::npos;
  }, std::chrono::seconds(120))) << test::ReadFile(home.file("n.log")) << run.err;
  const auto counts = DumpBayesCounts(sa);
  ASSERT_TRUE(counts) << "the daemon's Bayes database was never written";
  EXPECT_EQ(counts->spam, 1);
  EXPECT_EQ(counts->ham, 0);
  EXPECT_EQ(run.handledPaths().size(), 1u) << "the moved message is not scanned again";
}

// The daemon's setup in an INI of the default run: ParallelScans children.
std::string OwnSpamdIni(const test::TempHome& home, int parallelScans, int maxMessageSize) {
  return "[settings]\nDirToMonitor=" + home.path() + "/inbox\nSpamAction=1\nMaxMessageSize=" +
         std::to_string(maxMessageSize) + "\nLogFile=" + home.file("n.log") +
         "\n[spamassassin]\nUserPrefs=" + home.file("user_prefs.txt") +
         "\nParallelScans=" + std::to_string(parallelScans) + "\n";
}

TEST(PrivateSpamdRun, ASighupRestartsTheDaemonOnlyWhenItsSetupChanged) {
  if (!test::HaveSpamd() || !test::HaveSpamAssassin()) GTEST_SKIP() << "spamd or SpamAssassin is not installed";
  test::TempHome home;
  const std::string tmp = home.path() + "/tmp";
  std::filesystem::create_directories(home.path() + "/inbox");
  std::filesystem::create_directories(tmp);
  home.write("user_prefs.txt", test::ReadFile(test::SourcePath("packaging/user_prefs.txt")));
  home.write("norvane.ini", OwnSpamdIni(home, 1, 500));
  ConsoleProgram run(home.path());
  run.process().setEnvironment(run.process().environment() << "TMPDIR=" + QString::fromStdString(tmp));
  ASSERT_TRUE(run.start()) << run.err;
  const pid_t norvane = static_cast<pid_t>(run.pid());
  const std::string socketWord = "--socketpath=" + tmp + "/";
  // Each message is scanned once, GTUBE marked as spam and the other left as ham.
  const auto deliver = [&](const std::string& name, const std::string& body, const char* result) {
    const std::string message = home.write("inbox/" + name, body);
    EXPECT_TRUE(WaitFor([&] {
      run.pump();
      return run.out.find(message) != std::string::npos;
    }, std::chrono::seconds(120))) << run.err;
    const std::vector<std::string> paths = run.handledPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), message), 1) << run.out;
    const std::vector<std::string> lines = test::Lines(run.out, "\n");
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.find(message) != std::string::npos; });
    EXPECT_TRUE(line != lines.end() && line->find(result) != std::string::npos) << run.out;
  };
  const auto reload = [&](const std::string& ini) {
    home.write("norvane.ini", ini);
    const size_t before = run.err.size();
    ::kill(norvane, SIGHUP);
    EXPECT_TRUE(WaitFor([&] {
      run.pump();
      return run.err.find("Settings reloaded.", before) != std::string::npos;
    })) << run.err;
  };

  deliver("first.msg", test::GtubeMessage(), "Spam message marked.");
  const pid_t first = test::ChildWithArgument(norvane, socketWord);
  ASSERT_GT(first, 0);
  EXPECT_EQ(test::ChildWithArgument(norvane, "--max-children=1"), first);

  // Nothing the daemon is started with changed: the scan after it goes to the same daemon.
  reload(OwnSpamdIni(home, 1, 600));
  deliver("second.msg", test::HamMessage(), "Non spam message.");
  EXPECT_EQ(test::ChildWithArgument(norvane, socketWord), first);

  // Two children now: a new daemon takes the next scan and the old one is gone.
  reload(OwnSpamdIni(home, 2, 600));
  deliver("third.msg", test::GtubeMessage(), "Spam message marked.");
  const pid_t second = test::ChildWithArgument(norvane, "--max-children=2");
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(WaitFor([&] { return test::ProcessesInGroup(first).empty(); })) << "the old daemon lives on";
  EXPECT_EQ(test::ChildWithArgument(norvane, socketWord), second);
}

}  // namespace
}  // namespace norvane
