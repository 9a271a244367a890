// The run skeleton says each thing where the run writes it: the console and the service differ
// only in their voices.
#include "run/engine_run.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace norvane {
namespace {

class EngineRunTest : public ::testing::Test {
 protected:
  EngineRunTest() {
    for (const char* dir : {"conf", "first", "second", "tmp"}) std::filesystem::create_directories(home.file(dir));
    home.write("user_prefs.txt", "");
    test::WriteScript(home.path(), "classify", test::StandInClassifier());
  }

  // The extra text goes into the [settings] section ahead of DirToMonitor and must end in a
  // newline, or it would run into that key.
  void writeIni(const std::string& watched, const std::string& more = "") {
    home.write("norvane.ini", "[settings]\n" + more + "DirToMonitor=" + home.file(watched) +
                                  "\n[spamassassin]\nSpamdHosts=\nExePath=" + home.file("classify") + "\nConfigDir=" +
                                  home.file("conf") + "\nUserPrefs=" + home.file("user_prefs.txt") + "\n");
  }

  // Built on first use, so that a test can prepare the settings file beforehand; later calls
  // return the same run.
  EngineRun& run() {
    if (!run_) {
      StartEnvironment env;
      env.NorvaneHome = home.path();
      env.TmpDir = home.file("tmp");
      setup_ = std::make_unique<RunSetup>(env);
      const auto into = [this](const char* kind) {
        return [this, kind](const std::string& text) { said.push_back(std::string(kind) + ": " + text); };
      };
      // The voices are given by position and all have the same form, so swapping two would still
      // compile but file messages under the wrong prefix.
      run_ = std::make_unique<EngineRun>(*setup_, clock, messages,
                                         RunVoice{into("error"), into("warning"), into("reloaded"), into("refused")});
    }
    return *run_;
  }

  test::TempHome home;
  test::FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0))};
  test::RecordingMessages messages;
  std::vector<std::string> said;
  // Declared before run_ and so destroyed after it, because the run is built on a reference to
  // this setup.
  std::unique_ptr<RunSetup> setup_;
  std::unique_ptr<EngineRun> run_;
};

TEST_F(EngineRunTest, AReloadSaysWhatItTookOrRefusedAndNothingOnceAStopWasAsked) {
  writeIni("first");
  ASSERT_TRUE(run().startMonitor()) << messages.errors.size();
  writeIni("second");
  run().reload();
  writeIni("second", "SpamAction=9\n");
  run().reload();
  run().stop().request();
  writeIni("first");
  run().reload();
  // Three reloads, two lines: the first is taken, SpamAction=9 is refused, and the one after the
  // stop request is silent. The settings therefore still name "second", though the file now says
  // "first".
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "reloaded: Settings reloaded. File monitor is active on: " + home.file("second"));
  EXPECT_TRUE(said[1].starts_with("refused: Settings not reloaded, please check the settings:")) << said[1];
  EXPECT_EQ(run().engine().settings().DirToMonitor, home.file("second"));
}

TEST_F(EngineRunTest, AnUnreadSettingsFileIsAWarning) {
  std::filesystem::create_directories(home.file("norvane.ini"));  // cannot be read as a file
  // Called only to build the run; the warning is spoken by then, without startMonitor.
  run();
  ASSERT_FALSE(setup_->settingsWarning.empty());
  EXPECT_EQ(said, std::vector<std::string>{"warning: " + setup_->settingsWarning});
}

TEST_F(EngineRunTest, MetricsThatCannotListenAreAnErrorAndTheRunGoesOn) {
  writeIni("first", "MetricsListen=192.0.2.1:9863\n");  // an address of no interface here
  ASSERT_TRUE(run().startMonitor());
  run().startMetrics();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("error: ")) << said[0];
  EXPECT_TRUE(run().engine().monitorActive());
}

// A port nobody listens on now.
quint16 FreePort() {
  QTcpServer probe;
  // Port 0 lets the system choose; the probe closes when the function returns, which frees the
  // port for the engine.
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

bool Listening(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  // Blocks for up to 5 seconds without an event loop. The system completes the connection for a
  // listening port, so the server need not have accepted it yet.
  return socket.waitForConnected(5000);
}

TEST_F(EngineRunTest, AReloadMovesTheMetricsEndpointOrKeepsTheOldOneWhenTheNewCannotListen) {
  const quint16 first = FreePort();
  const quint16 second = FreePort();
  const auto listen = [](quint16 port) { return "MetricsListen=127.0.0.1:" + std::to_string(port) + "\n"; };
  writeIni("first", listen(first));
  ASSERT_TRUE(run().startMonitor());
  run().startMetrics();
  ASSERT_TRUE(Listening(first));

  writeIni("first", listen(second));
  run().reload();
  EXPECT_TRUE(Listening(second));
  EXPECT_FALSE(Listening(first)) << "the old port is let go";

  QTcpServer squatter;  // the next port is taken: the endpoint stays where it is
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, first));
  // Drops the line from the earlier reload, so that front() is the first thing said about the
  // failed move.
  said.clear();
  writeIni("first", listen(first));
  run().reload();
  EXPECT_TRUE(Listening(second));
  ASSERT_FALSE(said.empty());
  EXPECT_TRUE(said.front().starts_with("error: ")) << said.front();
  EXPECT_NE(said.front().find("the metrics stay on 127.0.0.1:" + std::to_string(second) + "."), std::string::npos)
      << said.front();
  squatter.close();

  writeIni("first");
  run().reload();
  EXPECT_FALSE(Listening(second)) << "no MetricsListen, no endpoint";
}

}  // namespace
}  // namespace norvane
