// Stop and reload signals that come while the console run is still setting up.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "console_fixture.h"
#include "program_run.h"
#include "testsupport/wait_for.h"
#include "tools/unique_fd.h"

namespace norvane {
namespace {

using EarlySignals = test::ConsoleFixture;

// Waits, at most 20 s, until name is created in dir (watched since before the wait).
bool Created(int inotify, const std::string& name) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  alignas(struct inotify_event) char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready{inotify, POLLIN, 0};
    if (::poll(&ready, 1, 100) != 1) continue;
    const ssize_t n = ::read(inotify, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) return true;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  return false;
}

// The signal is sent the moment the run has taken its home (its lock file appears), well before
// its engine is made: the run must neither die of it nor lose it.
TEST_F(EarlySignals, ASignalInTheFirstMomentsOfAStartWaitsForTheRun) {
  for (const int signalNumber : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    std::filesystem::create_directories(home.file("inbox"));
    writeIni("inbox");
    const UniqueFd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(inotify.valid());
    ASSERT_GE(::inotify_add_watch(inotify.get(), home.path().c_str(), IN_CREATE), 0);
    errors.clear();
    program.start(QString::fromStdString(test::ProgramPath()), {"--console"});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(Created(inotify.get(), "norvane.lock"));
    ::kill(static_cast<pid_t>(program.processId()), signalNumber);

    if (signalNumber == SIGHUP) {
      EXPECT_TRUE(errorsSay("Settings reloaded. File monitor is active on: " + home.file("inbox"))) << errors;
      EXPECT_TRUE(handled("inbox/after-reload.msg")) << printed;
      program.terminate();
    }
    ASSERT_TRUE(program.waitForFinished(20000));
    errors += program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_FALSE(test::FileExists(home.file("norvane.lock"))) << "the run ended the ordinary way";
  }
}

}  // namespace
}  // namespace norvane
