// The window on a real X server: where it stands, and the tray.
#include <filesystem>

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

}  // namespace
}  // namespace norvane
