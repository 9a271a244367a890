// The default run on its own spamd: killed with SIGKILL, Norvane leaves no daemon behind, and the
// next run starts a fresh one.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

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

}  // namespace
}  // namespace norvane
