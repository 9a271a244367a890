// The built program in its service run, speaking the notify protocol to a real NOTIFY_SOCKET.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <filesystem>

#include "service_run_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ReadFile;

using test::NotifySocket;
using test::ProgramPath;
using test::StartServiceRun;

// Follows one run from start to SIGTERM. The first datagram must already carry a status and a
// request for more start time, READY=1 is awaited by polling, and an exit with code 0 must leave
// norvane.ini byte for byte as written.
TEST(ServiceRun, ReportsStartRunningAndStopAndSavesNothing) {
  test::TempHome home;
  std::filesystem::create_directories(home.path() + "/inbox");
  home.write("prefs", "");
  const std::string iniText = "[settings]\nDirToMonitor=" + home.path() + "/inbox\nLogFile=" + home.file("log") +
                              "\n[spamassassin]\nUserPrefs=" + home.file("prefs") + "\n";
  const std::string ini = home.write("norvane.ini", iniText);
  NotifySocket notify(home.file("notify"));
  ASSERT_TRUE(notify.bound());

  QProcess program;
  StartServiceRun(program, home);
  ASSERT_TRUE(program.waitForStarted());

  ASSERT_TRUE(test::WaitFor([&] { return notify.received("READY=1"); }));
  // READY=1 has arrived, so the list is not empty and front() is valid.
  const auto& messages = notify.messages();
  EXPECT_NE(messages.front().find("STATUS="), std::string::npos);
  EXPECT_NE(messages.front().find("EXTEND_TIMEOUT_USEC="), std::string::npos);

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(30000));
  // No wait is needed: the program has ended, and what it sent stays queued in the test's socket.
  EXPECT_TRUE(notify.received("STOPPING=1"));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(ReadFile(ini), iniText);
}

TEST(ServiceRun, AWatchedTreeTheSandboxKeepsReadOnlyFailsTheStart) {
  test::TempHome home;
  // A read-only mount refuses writes by root too, which permission bits would not.
  test::TmpfsMount readOnly(home.file("inbox"), "64k");
  if (!readOnly.RemountReadOnly()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  home.write("norvane.ini", "[settings]\nDirToMonitor=" + home.file("inbox") + "\n");
  NotifySocket notify(home.file("notify"));
  ASSERT_TRUE(notify.bound());

  QProcess program;
  StartServiceRun(program, home);
  // The start is expected to fail, so the test waits for the exit instead of READY=1.
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_FALSE(notify.received("READY=1"));
  // Without a journal to write to, the entry goes to standard error.
  if (!test::JournalListens()) {
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_NE(errors.find(home.file("inbox") + " is not writable in the service's sandbox"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("ReadWritePaths=" + home.file("inbox")), std::string::npos) << errors;
  }
}

TEST(ServiceRun, OutsideSystemdEndsWithAnError) {
  test::TempHome home;
  QProcess program;
  QStringList environment = QProcess::systemEnvironment();
  // The tests may themselves run under systemd; an inherited NOTIFY_SOCKET would make this look
  // like a service run.
  environment.removeIf([](const QString& variable) { return variable.startsWith("NOTIFY_SOCKET="); });
  environment << "NORVANE_HOME=" + QString::fromStdString(home.path());
  program.setEnvironment(environment);
  // The switch is in upper case here and in lower case in StartServiceRun, so both spellings are
  // exercised.
  program.start(QString::fromStdString(ProgramPath()), {"\\INSTALL"});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 1);
  // A refused run must not leave a settings file behind.
  EXPECT_FALSE(test::FileExists(home.file("norvane.ini")));
}

}  // namespace
}  // namespace norvane
