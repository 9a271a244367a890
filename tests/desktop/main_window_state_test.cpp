// The monitor's state as the window shows it, the captions of the run and the general error report.
#include <QAction>
#include <QAbstractButton>
#include <QMenu>
#include <QSignalSpy>
#include <filesystem>
#include <memory>

#include "desktop/controls/status_led.h"
#include "desktop/gui_messages.h"
#include "main_window_fixture.h"
#include "processing/scan/spamassassin_run.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::MainWindowTest;
using test::WaitFor;

// Checks that lamp, button caption and status line agree while the monitor starts, works, pauses,
// fails to start or waits for Exit. To hold a scan still, the classifier is a script that loops
// until a file named gate exists; writing that file lets it finish. ExitWithScansInHand uses this
// to have two scans under way and Exit already asked for when its tests begin. The last tests
// cover the captions and the way an engine error reaches the user.
const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);
const QColor Yellow(255, 255, 0);

class WindowState : public MainWindowTest {
 protected:
  QColor led() { return control<TStatusLed>("JvTransLED1")->Color(); }
  // One state sets all three, so they are compared together and a display that lags behind is
  // noticed.
  void expectShows(const QColor& lamp, const char* button, const std::string& statusLine) {
    EXPECT_EQ(led(), lamp);
    EXPECT_EQ(text("dxButton8"), button);
    EXPECT_EQ(text("JvLabel29").toStdString(), statusLine);
  }
};

TEST_F(WindowState, StartAndStopButtonFollowsTheMonitor) {
  // The state before FormCreate, which is what starts the monitor.
  expectShows(Red, "Start monitor", "Idle.");
  window().FormCreate();
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(messages.messages.empty());
  expectShows(Lime, "Stop monitor", "File monitor is active on: " + inbox);

  window().dxButton8Click();
  EXPECT_FALSE(engine().monitorActive());
  // Stopped by the user it reads "paused"; a monitor that never started reads "Idle.", with the
  // same lamp and button.
  expectShows(Red, "Start monitor", "File monitor is paused.");

  window().dxButton8Click();
  EXPECT_TRUE(engine().monitorActive());
  expectShows(Lime, "Stop monitor", "File monitor is active on: " + inbox);
}

TEST_F(WindowState, ProcessingShowsYellowAndTheMessageThenIdle) {
  // The classifier waits for the gate, so the window can be seen while it works.
  const std::string gate = home.file("gate");
  settings.ExePath = test::WriteScript(home.path(), "gated",
                                      test::StandInClassifier("9.0", "while [ ! -e '" + gate + "' ]; do sleep 0.01; done"));
  window().FormCreate();
  const std::string message = drop("held.msg", "ham");

  // The scan cannot end before the gate opens, so yellow stays long enough for the checks below.
  ASSERT_TRUE(WaitFor([&] { return led() == Yellow; }));
  EXPECT_EQ(text("JvLabel29").toStdString(), "Processing " + message);
  EXPECT_EQ(text("dxButton8"), "Stop monitor");

  // The script tests only that the file exists, so empty content is enough.
  home.write("gate", "");
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  // After a message the line reads "Idle." although the monitor runs on; the lamp and the button
  // tell this apart from a stopped one.
  expectShows(Lime, "Stop monitor", "Idle.");
  EXPECT_EQ(text("JvLabel13"), "Non spam message.");
}

// Two messages whose scans wait for the gate, in hand when Exit comes with the window hidden.
class ExitWithScansInHand : public WindowState {
 protected:
  void SetUp() override {
    settings.ExePath = test::WriteScript(home.path(), "gated",
                                        test::StandInClassifier("9.0", "while [ ! -e '" + gate + "' ]; do sleep 0.01; done"));
    settings.ParallelScans = 2;
    // In seconds; it is the 60 that goes into the longest wait announced to the user.
    settings.ScanTimeout = 60;
    exits = std::make_unique<QSignalSpy>(&window(), &TMain::ExitRequested);
    window().FormCreate();
    // Queued together, so that both scans are under way at once.
    engine().StopMonitor();
    engine().QueueMessage(drop("one.msg", "ham"));
    engine().QueueMessage(drop("two.msg", "SPAM"));
    engine().StartMonitor();
    // Neither scan can finish while the gate is shut, so the count of 2 holds until a test opens
    // it or ends the scans.
    ASSERT_TRUE(WaitFor([&] { return engine().scansInFlight() == 2; }));
    // Hidden before Exit, so that a test can see the wait bring the window back.
    window().Hide1Click();
    trayItem()->trigger();
  }
  QAction* trayItem() { return control<QAction>("Stopservice1"); }

  // The base class is built first, so home is ready here, and the path is set before SetUp writes
  // it into the script.
  const std::string gate = home.file("gate");
  // A pointer, because the spy needs the window, which SetUp asks for.
  std::unique_ptr<QSignalSpy> exits;
};

TEST_F(ExitWithScansInHand, TheWindowSaysHowManyAndTheProgramEndsOnceTheyAreDone) {
  // Exit was triggered in SetUp, but the program may not end while scans are in hand.
  EXPECT_EQ(exits->count(), 0);
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(text("JvLabel2"), "Status overview");
  const auto longest = SpamAssassinRun::kLongestHeldWait + std::chrono::seconds(60);
  // Rounded up to whole seconds, so the promise is never shorter than the wait: 61.2 s would be
  // announced as 62.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(longest).count();
  EXPECT_EQ(text("JvLabel29").toStdString(), "Finishing 2 scans in hand before exit, at most " +
                                                 std::to_string(seconds) + " s; Exit again ends them now.");
  EXPECT_EQ(window().windowTitle(), "Norvane (exiting: 2 scans in hand)");
  EXPECT_FALSE(control<QAbstractButton>("dxButton8")->isEnabled()) << "nothing may start the monitor now";

  home.write("gate", "");
  ASSERT_TRUE(WaitFor([&] { return exits->count() == 1; }));
  // Both messages came to a verdict; waiting for them lost neither to the skipped count.
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 2);
  EXPECT_EQ(engine().faces().counters.SkippedCount, 0);
}

TEST_F(ExitWithScansInHand, ExitAgainEndsThemWithoutWaitingForAVerdict) {
  // The gate is never opened in this test, so the exit that follows cannot come from a scan that
  // finished by itself.
  trayItem()->trigger();
  ASSERT_TRUE(WaitFor([&] { return exits->count() == 1; }));
  EXPECT_EQ(engine().faces().counters.SpamCount + engine().faces().counters.NonSpamCount, 0) << "no verdict was waited for";
}

TEST_F(WindowState, UnusableSettingsAtStartLeaveTheMonitorStoppedAndTheWindowShown) {
  settings.DirToMonitor = home.file("no such inbox");
  window().FormCreate();
  EXPECT_TRUE(window().isVisible());
  // One message for the failed check, naming the setting at fault; the window opens all the same
  // so that it can be corrected.
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("- Directory to monitor"), std::string::npos);
  expectShows(Red, "Start monitor", "Idle.");
}

TEST_F(WindowState, CaptionsOfTheRunFollowTheDebugSetting) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    // Set before the window is built, which takes its captions from it.
    paths.DebugMode = debug;
    // A window for each round, hiding the fixture's window() by name but sharing its engine.
    TMain window(engine(), settings, paths, messages, dialogs);
    window.FormCreate();
    EXPECT_EQ(window.windowTitle(), debug ? "Norvane (Debug mode)" : "Norvane");
    const QList<QAction*> items = window.PopupMenu1()->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.last()->text(), "Exit");
    // The engine outlives this window, so the monitor is stopped and the next round starts from
    // the same state.
    engine().StopMonitor();
  }
}

TEST_F(WindowState, ErrorsOfAPassAreReportedAfterItWithAFullStop) {
  // Called only so that a window exists to hear the engine's signal.
  window();
  emit engine().processingError("Unable to read /var/mail/x.msg");
  EXPECT_TRUE(messages.errors.empty()) << "the box would open inside the pass";
  ASSERT_TRUE(WaitFor([&] { return !messages.errors.empty(); }));
  EXPECT_EQ(messages.errors, std::vector<std::string>{"Unable to read /var/mail/x.msg."});
}

TEST(ErrorReport, AddsAFullStopOnlyAfterCharactersAboveIt) {
  // The last byte is compared with the full stop, 0x2E. A slash is 0x2F and gets one; a comma
  // (0x2C), a bracket (0x29) and a line feed (0x0A) do not. The UTF-8 byte 0xA9 must count as
  // unsigned, since as a negative char it would fall below. Empty text has no last byte and stays
  // empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Unable to write to /srv/norvane.ini", "Unable to write to /srv/norvane.ini."},
      {"Path ends in a slash/", "Path ends in a slash/."},
      {"Already has one.", "Already has one."},
      {"Ends in a bracket)", "Ends in a bracket)"},
      {"Ends in a comma,", "Ends in a comma,"},
      {"System Error.  Code: 2.\r\n", "System Error.  Code: 2.\r\n"},
      {"Ends in UTF-8 \xc3\xa9", "Ends in UTF-8 \xc3\xa9."},
      {"", ""},
  };
  for (const auto& [raised, shown] : cases) EXPECT_EQ(ErrorReportText(raised), shown) << raised;
}

}  // namespace
}  // namespace norvane
