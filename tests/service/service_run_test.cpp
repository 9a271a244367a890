// The built program in its service run, speaking the notify protocol to a real NOTIFY_SOCKET.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QProcess>
#include <filesystem>

#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"
#include "tmpfs_mount.h"
#include "tools/unique_fd.h"

namespace norvane {
namespace {

using test::ReadFile;

std::string ProgramPath() { return std::string(std::getenv("NORVANE_TEST_BINARY_DIR")) + "/norvane"; }

// A bound datagram socket collecting what the program tells systemd.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    bound_ = ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  bool bound() const { return bound_; }
  // Every datagram received so far, in order.
  const std::vector<std::string>& messages() {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd_.get(), buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
      messages_.emplace_back(buffer, static_cast<size_t>(n));
    return messages_;
  }
  bool received(const std::string& text) {
    for (const auto& message : messages())
      if (message.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::string path_;
  UniqueFd fd_;
  bool bound_ = false;
  std::vector<std::string> messages_;
};

// The program in service mode without installing, on the home, telling home/notify.
void StartServiceRun(QProcess& program, const test::TempHome& home) {
  QStringList environment = QProcess::systemEnvironment();
  environment << "NORVANE_HOME=" + QString::fromStdString(home.path())
              << "NOTIFY_SOCKET=" + QString::fromStdString(home.file("notify"));
  program.setEnvironment(environment);
  program.start(QString::fromStdString(ProgramPath()), {"\\install"});
}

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
  const auto& messages = notify.messages();
  EXPECT_NE(messages.front().find("STATUS="), std::string::npos);
  EXPECT_NE(messages.front().find("EXTEND_TIMEOUT_USEC="), std::string::npos);

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_TRUE(notify.received("STOPPING=1"));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(ReadFile(ini), iniText);
}

TEST(ServiceRun, AWatchedTreeTheSandboxKeepsReadOnlyFailsTheStart) {
  test::TempHome home;
  test::TmpfsMount readOnly(home.file("inbox"), "ro,size=64k");
  if (!readOnly.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  home.write("norvane.ini", "[settings]\nDirToMonitor=" + home.file("inbox") + "\n");
  NotifySocket notify(home.file("notify"));
  ASSERT_TRUE(notify.bound());

  QProcess program;
  StartServiceRun(program, home);
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_FALSE(notify.received("READY=1"));
  // Without a journal to write to, the entry goes to standard error.
  if (!test::FileExists("/run/systemd/journal/socket")) {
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
  environment.removeIf([](const QString& variable) { return variable.startsWith("NOTIFY_SOCKET="); });
  environment << "NORVANE_HOME=" + QString::fromStdString(home.path());
  program.setEnvironment(environment);
  program.start(QString::fromStdString(ProgramPath()), {"\\INSTALL"});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_FALSE(test::FileExists(home.file("norvane.ini")));
}

}  // namespace
}  // namespace norvane
