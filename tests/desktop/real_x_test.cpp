// The window on a real X server: where it stands, the tray and the ways back to a hidden
// window, one window per home, and Exit while scans are in hand.
#include <filesystem>
#include <optional>

#include "real_x_fixture.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::Patience;
using test::Tool;
using test::RealDisplay;
using test::WaitFor;

TEST_F(RealDisplay, WithoutATrayClosingIsExitAndThePositionHoldsOverThreeRounds) {
  // A first start without a stored position: the top left, not where the manager would centre it.
  Start();
  ASSERT_TRUE(FrameAt({0, 0}));
  Close();
  ExpectEnds();
  EXPECT_EQ(SavedPosition(), QPoint(0, 0));
  EXPECT_TRUE(std::filesystem::is_empty(home.path() + "/tmp")) << "ended the ordinary way";

  WriteIni("[form]\r\nFormTop=100\r\nFormLeft=150\r\n");
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    Start();
    ASSERT_TRUE(FrameAt({150, 100})) << "the frame where it was left";
    Close();
    ExpectEnds();
    const QPoint saved = SavedPosition();
    EXPECT_LE(std::abs(saved.x() - 150), 1);
    EXPECT_LE(std::abs(saved.y() - 100), 1);
  }
}

TEST_F(RealDisplay, ATrayThatAppearsLaterGetsTheIconAndItsBehaviour) {
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience));
  EXPECT_FALSE(SmallWindow());

  x.StartTray();
  ASSERT_TRUE(WaitFor([this] { return SmallWindow().has_value(); }, Patience)) << "the icon comes with the tray";
  // With a tray, closing hides the window behind the icon and the program goes on.
  Close();
  ASSERT_TRUE(WaitFor([this] { return !FramePosition(); }, Patience));
  EXPECT_EQ(program->state(), QProcess::Running);

  DoubleClickTrayIcon();
  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience)) << "a double click is Show";
  EXPECT_EQ(program->state(), QProcess::Running);
}

TEST_F(RealDisplay, ShowRestoresAMinimisedWindow) {
  x.StartTray();
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition() && SmallWindow(); }, Patience));
  ASSERT_TRUE(Tool(x.display(), "xdotool", {"windowminimize", MainWindow()->id}));
  ASSERT_TRUE(WaitFor([this] { return WindowState() == "Iconic"; }, Patience));

  DoubleClickTrayIcon();
  ASSERT_TRUE(WaitFor([this] { return WindowState() == "Normal"; }, Patience));
  EXPECT_TRUE(FramePosition().has_value());
}

TEST_F(RealDisplay, WithoutATrayHideLeavesAStandInThatBringsTheWindowBack) {
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience));
  EXPECT_FALSE(SmallWindow());

  OpenHeaderMenu();
  Keys({"h"});  // "&Hide"
  ASSERT_TRUE(WaitFor([this] { return !FramePosition(); }, Patience));
  EXPECT_EQ(program->state(), QProcess::Running);
  // The way back shows in the screen's bottom-right corner, above everything.
  ASSERT_TRUE(WaitFor([this] { return SmallWindow().has_value(); }, Patience)) << "no way back is visible";
  const test::ShownWindow standIn = *SmallWindow();
  EXPECT_GE(standIn.x + standIn.width, 1024 - 64);
  EXPECT_GE(standIn.y + standIn.height, 768 - 64);

  Click(standIn, {standIn.width / 2, standIn.height / 2}, 1);
  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience)) << "a click is Show";
  EXPECT_TRUE(WaitFor([this] { return !SmallWindow(); }, Patience)) << "the stand-in goes with the window shown";
}

TEST_F(RealDisplay, TheWindowComesBackWhenTheTrayHostDiesWhileItIsHidden) {
  x.StartTray();
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition() && SmallWindow(); }, Patience));
  Close();
  ASSERT_TRUE(WaitFor([this] { return !FramePosition(); }, Patience));

  x.KillTray();
  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience)) << "the window stays lost";
  EXPECT_EQ(program->state(), QProcess::Running);
}

TEST_F(RealDisplay, OneWindowPerHomeAndASecondStartOnTheSameHomeRaisesTheFirst) {
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition(program->processId()).has_value(); }, Patience));

  // Another home is another Norvane: it runs beside the first, with a window of its own.
  test::TempHome otherHome;
  WriteIni(otherHome);
  others.push_back(StartOn(otherHome));
  QProcess& other = *others.back();
  ASSERT_TRUE(WaitFor([&] { return FramePosition(other.processId()).has_value(); }, Patience))
      << other.readAllStandardError().toStdString();
  EXPECT_EQ(program->state(), QProcess::Running);

  // The same home again: the first copy's window comes forward, and the later copy says so.
  ASSERT_TRUE(Tool(x.display(), "xdotool", {"windowminimize", MainWindow(program->processId())->id}));
  ASSERT_TRUE(WaitFor([this] { return WindowState(program->processId()) == "Iconic"; }, Patience));
  std::unique_ptr<QProcess> later = StartOn(home);
  ExpectEnds(*later);
  const QString said = QString::fromLocal8Bit(later->readAllStandardError());
  EXPECT_TRUE(said.contains(QString::fromStdString("Norvane is already running for " + home.path() + " (process " +
                                                   std::to_string(program->processId()) +
                                                   "): its window has been brought forward.")))
      << said.toStdString();
  EXPECT_TRUE(WaitFor([this] { return WindowState(program->processId()) == "Normal"; }, Patience));
  EXPECT_EQ(WindowState(other.processId()), "Normal");
  EXPECT_EQ(other.state(), QProcess::Running);
}

TEST_F(RealDisplay, ExitWithScansInHandBringsTheWindowBackSaysHowManyAndEndsOnceTheyAreDone) {
  // The classifier says when it starts and then waits for the gate.
  const std::string gate = home.file("gate");
  classifier = test::WriteScript(
      home.path(), "gated",
      test::StandInClassifier("9.0", "touch '" + home.path() + "/started.'$$; while [ ! -e '" + gate +
                                         "' ]; do sleep 0.01; done"));
  WriteIni("ParallelScans=2\r\nScanTimeout=60\r\n", "MonitorSubDirs=1\r\n");
  x.StartTray();
  Start();
  ASSERT_TRUE(WaitFor([this] { return FramePosition() && SmallWindow(); }, Patience));
  // A folder of two messages moved in: both are found at once, and both scans start together.
  home.write("batch/one.msg", "ham");
  home.write("batch/two.msg", "SPAM");
  std::filesystem::rename(home.file("batch"), home.file("inbox/batch"));
  const auto started = [this] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
      count += entry.path().filename().string().starts_with("started.");
    return count;
  };
  ASSERT_TRUE(WaitFor([&] { return started() == 2; }, Patience));
  Close();
  ASSERT_TRUE(WaitFor([this] { return !FramePosition(); }, Patience));

  // "Exit", the last item of the tray menu.
  Click(*SmallWindow(), {8, 8}, 3);
  std::optional<test::ShownWindow> menu;
  ASSERT_TRUE(WaitFor([this, &menu] { return (menu = PopupMenu()).has_value(); }, Patience));
  Click(*menu, {menu->width / 2, menu->height - 10}, 1);

  ASSERT_TRUE(WaitFor([this] { return FramePosition().has_value(); }, Patience)) << "Exit waits out of sight";
  EXPECT_TRUE(WaitFor([this] { return Title() == "Norvane (exiting: 2 scans in hand)"; }, Patience))
      << Title().toStdString();
  EXPECT_EQ(program->state(), QProcess::Running);

  home.write("gate", "");
  ExpectEnds();
  EXPECT_EQ(test::Occurrences(test::ReadFile(home.file("norvane.log")), "\n"), 2u) << "both scans were finished";
}

}  // namespace
}  // namespace norvane
