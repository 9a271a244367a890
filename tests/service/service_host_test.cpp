/*
 * Tests what a service reports to systemd and how it ends. The counting in ServiceStatusRecord is
 * checked in process, while the host runs as a child through ServiceRun, because it reacts to
 * signals and standard input and ends with an exit status. NotifySocket plays systemd's side: its
 * path reaches the child in NOTIFY_SOCKET, and the tests read the reports in the order they were
 * sent. It has to be bound before the child starts, or the first report has no receiver.
 */
#include "service/service_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>
#include <QProcess>
#include <cstring>

#include "testsupport/testsupport.h"
#include "tools/unique_fd.h"

namespace norvane {
namespace {

using test::TempHome;

// Each constant is one whole report, compared exactly. The timeout is in microseconds, so 5000000
// is 5 s.
const std::string kStartPending = "STATUS=Start pending\nEXTEND_TIMEOUT_USEC=5000000";
const std::string kRunning = "READY=1\nSTATUS=Running";
// The helper's work says it may take 7 s to wind down.
const std::string kStopPending = "STOPPING=1\nSTATUS=Stop pending\nEXTEND_TIMEOUT_USEC=7000000";

// Repeating a pending state adds one to the check point; a change of state, or a state that is not
// pending, gives 0. A new record already stands at StartPending with 0, so a first StartPending
// report gives 1, while StartPending after Running gives 0.
TEST(ServiceStatusRecord, CountsCheckPointsOnlyForARepeatedPendingState) {
  struct Report {
    ServiceState state;
    std::uint32_t checkPoint;
  };
  const std::vector<std::vector<Report>> sequences = {
      {{ServiceState::StartPending, 1},
       {ServiceState::StartPending, 2},
       {ServiceState::Running, 0},
       {ServiceState::StopPending, 0},
       {ServiceState::StopPending, 1},
       {ServiceState::Stopped, 0}},
      {{ServiceState::Running, 0},
       {ServiceState::Running, 0},
       {ServiceState::StartPending, 0},
       {ServiceState::StartPending, 1}},
  };
  for (const auto& sequence : sequences) {
    ServiceStatusRecord record;
    EXPECT_EQ(record.state(), ServiceState::StartPending);
    EXPECT_EQ(record.checkPoint(), 0u);
    for (const Report& report : sequence) {
      EXPECT_EQ(record.report(report.state), report.checkPoint);
      EXPECT_EQ(record.state(), report.state);
      EXPECT_EQ(record.checkPoint(), report.checkPoint);
    }
  }
}

// The socket systemd listens on for a service's reports, bound in a test directory.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    fd_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure is zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_.valid() && ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  // The next report, or empty when none comes within the time.
  std::string receive(int timeoutMs = 30000) {
    pollfd ready{fd_.get(), POLLIN, 0};
    // A timeout and a failed poll both give an empty string. On a datagram socket each recv takes
    // exactly one report, so two reports never run together.
    if (::poll(&ready, 1, timeoutMs) != 1) return {};
    char buffer[4096];
    const ssize_t size = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string();
  }

 private:
  std::string path_;
  UniqueFd fd_;
  bool bound_ = false;
};

// The host in a child process, as systemd would start it.
class ServiceRun {
 public:
  ServiceRun(const NotifySocket* socket, const QStringList& arguments = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test run may itself have a NOTIFY_SOCKET. Removing it keeps the child from reporting
    // there, and with no socket given the child sees itself outside systemd.
    environment.remove("NOTIFY_SOCKET");
    if (socket) environment.insert("NOTIFY_SOCKET", QString::fromStdString(socket->path()));
    process.setProcessEnvironment(environment);
    process.start(SERVICE_HOST_HELPER, arguments);
  }
  // A failed ASSERT leaves the test early with the child still running, so it is killed and waited
  // for here.
  ~ServiceRun() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }
  // A child killed by a signal does not count as ended, so a stop signal that the host fails to
  // handle makes the test fail.
  bool ended() { return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit; }
  std::string output() { return process.readAllStandardOutput().toStdString(); }
  std::string errors() { return process.readAllStandardError().toStdString(); }

  QProcess process;
};

// Where the journal's socket exists, the tests do not expect the failure text on standard error
// and skip that comparison.
bool JournalReachable() { return test::FileExists("/run/systemd/journal/socket"); }

enum class StopBy { Terminate, Interrupt, Window };

TEST(ServiceHost, ReportsStartRunningAndStopAndEndsWithStatusZero) {
  for (const StopBy stopBy : {StopBy::Terminate, StopBy::Interrupt, StopBy::Window}) {
    SCOPED_TRACE(static_cast<int>(stopBy));
    TempHome home;
    NotifySocket socket(home.file("notify"));
    ASSERT_TRUE(socket.bound());
    ServiceRun run(&socket);

    EXPECT_EQ(socket.receive(), kStartPending);
    // The stop is asked for only after this report, so it meets a running service and not one
    // still starting.
    ASSERT_EQ(socket.receive(), kRunning);
    switch (stopBy) {
      case StopBy::Terminate:
        run.process.terminate();
        break;
      case StopBy::Interrupt:
        ::kill(static_cast<pid_t>(run.process.processId()), SIGINT);
        break;
      case StopBy::Window:
        run.process.write("stop\n");
        run.process.waitForBytesWritten();
        break;
    }
    EXPECT_EQ(socket.receive(), kStopPending);
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_EQ(run.output(), "engine started\nengine stopped\n");
    // The child has ended, so whatever it sent is already queued and no waiting is needed.
    EXPECT_EQ(socket.receive(0), "");  // the stop is reported once
  }
}

TEST(ServiceHost, AFailedStartIsNeverReportedAsRunning) {
  TempHome home;
  NotifySocket socket(home.file("notify"));
  ASSERT_TRUE(socket.bound());
  ServiceRun run(&socket, {"fail-start"});

  EXPECT_EQ(socket.receive(), kStartPending);
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.process.exitCode(), 1);
  EXPECT_EQ(socket.receive(0), "");
  // The helper throws before it prints "engine started", and no stop of the engine may follow a
  // failed start.
  EXPECT_EQ(run.output(), "");
  if (!JournalReachable()) {
    EXPECT_EQ(run.errors(), "Norvane: Service failed on start: Unable to read the settings\n");
  }
}

// Without NOTIFY_SOCKET the host fails with ENOTCONN, code 107 on Linux. The empty output shows
// that the engine's start was not called.
TEST(ServiceHost, OutsideSystemdItEndsWithoutStartingTheEngine) {
  ServiceRun run(nullptr);
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.process.exitCode(), 1);
  EXPECT_EQ(run.output(), "");
  if (!JournalReachable()) {
    EXPECT_EQ(run.errors(), "service_host_helper: System Error.  Code: 107.\r\nTransport endpoint is not connected\n");
  }
}

}  // namespace
}  // namespace norvane
