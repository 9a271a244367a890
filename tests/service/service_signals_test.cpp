// The built program's service run under the signals systemd sends: SIGHUP reloads the settings,
// SIGTERM stops after the scans in hand, a second SIGTERM ends them at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>

#include "service_run_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ReadFile;

const std::string kPlainClassifier = test::StandInClassifier();

TEST(ServiceSignals, AReloadTakesGoodSettingsAndKeepsTheOnesInForceOtherwise) {
  const struct {
    const char* what;
    std::string settings;  // for the reload, with DirToMonitor=second
    const char* handledIn;
    const char* said;
  } cases[] = {
      {"good settings", "", "second", "Settings reloaded. File monitor is active on: "},
      {"a setting the check refuses", "SpamAction=9\n", "first", "Settings not reloaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ServiceRunHome run;
    for (const char* dir : {"first", "second"}) std::filesystem::create_directories(run.home.file(dir));
    run.writeIni("first", kPlainClassifier);
    ASSERT_TRUE(run.start());
    run.writeIni("second", kPlainClassifier, c.settings);
    run.signal(SIGHUP);
    if (!test::JournalListens()) {
      EXPECT_TRUE(run.errorsSay(c.said)) << run.errors;
    }
    // Dropped after the reload was taken or refused: only the directory in force is watched.
    const std::string handled = run.home.write(std::string(c.handledIn) + "/in-force.msg", test::HamMessage());
    EXPECT_TRUE(run.logged(handled));
    const std::string other = std::string(c.handledIn) == "first" ? "second" : "first";
    const std::string ignored = run.home.write(other + "/not-watched.msg", test::HamMessage());
    const std::string after = run.home.write(std::string(c.handledIn) + "/after.msg", test::HamMessage());
    EXPECT_TRUE(run.logged(after));
    EXPECT_EQ(ReadFile(run.home.file("n.log")).find(ignored), std::string::npos);
    EXPECT_EQ(run.program.state(), QProcess::Running);
  }
}

// A spam message whose scan is in hand when the stop comes; the classifier waits for a gate.
TEST(ServiceSignals, AStopLetsTheScanInHandFinishAndASecondEndsItAtOnce) {
  const struct {
    const char* what;
    int scanTimeout;
    int stops;
    bool marked;           // the scan finished and its message was acted on
    const char* stopWait;  // what systemd is asked to wait for the stop; empty: nothing
  } cases[] = {
      {"one SIGTERM", 100, 1, true, "EXTEND_TIMEOUT_USEC=118100000"},
      {"two SIGTERMs", 100, 2, false, "EXTEND_TIMEOUT_USEC=118100000"},
      {"one SIGTERM without a time limit", 0, 1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ServiceRunHome run;
    std::filesystem::create_directories(run.home.file("inbox"));
    const std::string gate = run.home.file("gate");  // opened by the test
    const std::string pidFile = run.home.file("classify.pid");
    run.writeIni("inbox",
                 test::StandInClassifier(
                     "9.0", "echo $$ > '" + pidFile + "'; while [ ! -e '" + gate + "' ]; do sleep 0.02; done"),
                 "SpamAction=1\n", "ScanTimeout=" + std::to_string(c.scanTimeout) + "\n");
    ASSERT_TRUE(run.start());
    const std::string message = run.home.write("inbox/m.msg", "Subject: x\n\nSPAM\n");
    ASSERT_TRUE(test::WaitFor([&] { return ReadFile(pidFile).find('\n') != std::string::npos; }));
    const std::string pidLine = ReadFile(pidFile);
    const std::string classifier = pidLine.substr(0, pidLine.find('\n'));

    run.signal(SIGTERM);
    ASSERT_TRUE(test::WaitFor([&] { return run.notify.received("STOPPING=1"); }));
    std::string stopping;
    for (const std::string& report : run.notify.messages())
      if (report.find("STOPPING=1") != std::string::npos) stopping = report;
    EXPECT_EQ(stopping.find("EXTEND_TIMEOUT_USEC="), *c.stopWait ? stopping.find(c.stopWait) : std::string::npos)
        << stopping;
    if (c.stops == 2) {
      ASSERT_FALSE(run.program.waitForFinished(300)) << "the first stop waits for the scan in hand";
      run.signal(SIGTERM);
    }
    if (c.marked) {
      ASSERT_FALSE(run.program.waitForFinished(300)) << "ended before the scan in hand";
      run.home.write("gate", "");
    }
    // Bounded generously for a loaded machine; the hung scan alone would take forever.
    ASSERT_TRUE(run.program.waitForFinished(10000));
    EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.program.exitCode(), 0);
    if (c.marked) {
      EXPECT_NE(ReadFile(message).find("X-Spam-Flag: YES"), std::string::npos);
      EXPECT_NE(ReadFile(run.home.file("n.log")).find("\tSpam message marked.\t"), std::string::npos);
    } else {
      EXPECT_EQ(ReadFile(message), "Subject: x\n\nSPAM\n");
      EXPECT_TRUE(test::WaitFor([&] { return !test::ProcessAlive(classifier); }, std::chrono::seconds(2)));
    }
  }
}

}  // namespace
}  // namespace norvane
