// The default run on its own spamd: killed with SIGKILL, Norvane leaves no daemon behind, and the
// next run starts a fresh one; a user's move into Junk is learned by that daemon's Bayes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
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

}  // namespace
}  // namespace norvane
