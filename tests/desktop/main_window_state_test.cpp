// The monitor's state as the window shows it, the captions of the run and the general error report.
#include <QAction>
#include <QMenu>
#include <filesystem>

#include "desktop/controls/status_led.h"
#include "desktop/gui_messages.h"
#include "main_window_fixture.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::MainWindowTest;
using test::WaitFor;

const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);
const QColor Yellow(255, 255, 0);

class WindowState : public MainWindowTest {
 protected:
  QColor led() { return control<TStatusLed>("JvTransLED1")->Color(); }
  void expectShows(const QColor& lamp, const char* button, const std::string& statusLine) {
    EXPECT_EQ(led(), lamp);
    EXPECT_EQ(text("dxButton8"), button);
    EXPECT_EQ(text("JvLabel29").toStdString(), statusLine);
  }
};

TEST_F(WindowState, StartAndStopButtonFollowsTheMonitor) {
  expectShows(Red, "Start monitor", "Idle.");
  window().FormCreate();
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(messages.messages.empty());
  expectShows(Lime, "Stop monitor", "File monitor is active on: " + inbox);

  window().dxButton8Click();
  EXPECT_FALSE(engine().monitorActive());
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

  ASSERT_TRUE(WaitFor([&] { return led() == Yellow; }));
  EXPECT_EQ(text("JvLabel29").toStdString(), "Processing " + message);
  EXPECT_EQ(text("dxButton8"), "Stop monitor");

  home.write("gate", "");
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  expectShows(Lime, "Stop monitor", "Idle.");
  EXPECT_EQ(text("JvLabel13"), "Non spam message.");
}

TEST_F(WindowState, UnusableSettingsAtStartLeaveTheMonitorStoppedAndTheWindowShown) {
  settings.DirToMonitor = home.file("no such inbox");
  window().FormCreate();
  EXPECT_TRUE(window().isVisible());
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("- Directory to monitor"), std::string::npos);
  expectShows(Red, "Start monitor", "Idle.");
}

TEST_F(WindowState, CaptionsOfTheRunFollowTheDebugSetting) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    paths.DebugMode = debug;
    TMain window(engine(), settings, paths, messages, dialogs);
    window.FormCreate();
    EXPECT_EQ(window.windowTitle(), debug ? "Norvane (Debug mode)" : "Norvane");
    const QList<QAction*> items = window.PopupMenu1()->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.last()->text(), "Exit");
    engine().StopMonitor();
  }
}

TEST_F(WindowState, ErrorsOfAPassAreReportedAfterItWithAFullStop) {
  window();
  emit engine().processingError("Unable to read /var/mail/x.msg");
  EXPECT_TRUE(messages.errors.empty()) << "the box would open inside the pass";
  ASSERT_TRUE(WaitFor([&] { return !messages.errors.empty(); }));
  EXPECT_EQ(messages.errors, std::vector<std::string>{"Unable to read /var/mail/x.msg."});
}

TEST(ErrorReport, AddsAFullStopOnlyAfterCharactersAboveIt) {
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
