// Pages, showing and hiding, the tray menu, the About dialog and Exit.
#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <fstream>

#include "desktop/about_dialog.h"
#include "desktop/controls/nav_image.h"
#include "main_window_fixture.h"
#include "settings/settings_store.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::MainWindowTest;

// Drives a real main window over a real engine through its named pictures, tray actions and slots,
// and checks what a user would see: page, title, place and visibility. The fixture builds the
// window on first use, so tests change settings, AppDir or trayPresent before they first call
// window(). FormCreate then starts the window, and tests that look at its position wait on
// placed() before they move or compare it. Exit is watched through the ExitRequested signal, so
// the test process goes on and can look at the engine and the ini file afterwards.
class WindowNavigation : public MainWindowTest {
 protected:
  int page() { return control<QStackedWidget>("JvPageControl1")->currentIndex(); }
  void expectPage(int index, const char* title) {
    EXPECT_EQ(page(), index);
    EXPECT_EQ(text("JvLabel2"), title);
  }
  QAction* trayItem(const char* name) { return control<QAction>(name); }
  // The stored position is applied once the window is on the screen.
  bool placed() { return test::WaitFor([this] { return !window().PlacementPending(); }); }
};

TEST_F(WindowNavigation, KeepsItsSizeAsTheSmallestAndOffersNoMinimiseButton) {
  const QSize size(780, 580);
  EXPECT_EQ(window().size(), size);
  // The minimum equals the starting size, so the window can grow but not shrink.
  EXPECT_EQ(window().minimumSize(), size);
  // Nothing inside may ask for more room than the window has.
  EXPECT_LE(window().minimumSizeHint().width(), size.width());
  EXPECT_LE(window().minimumSizeHint().height(), size.height());
  // This holds while a tray is present, the fixture's default; without a tray the button is
  // expected, as a later test checks.
  EXPECT_FALSE(window().windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window().windowFlags() & Qt::WindowMaximizeButtonHint);
}

// Picture n opens page n-1: JvImage4 gives index 3. The status page stands last, so from the
// second click on the expected page always differs from the one just left.
TEST_F(WindowNavigation, EachPictureSelectsItsPageAndTitle) {
  window().FormCreate();
  const struct {
    const char* picture;
    const char* hint;
    int page;
    const char* title;
  } cases[] = {
      {"JvImage4", "Recent activity log", 3, "Recent activity log"},
      {"JvImage5", "Messages over time", 4, "History"},
      {"JvImage2", "Program settings", 1, "Norvane settings"},
      {"JvImage3", "Spam Assassin settings", 2, "SpamAssassin settings"},
      {"JvImage6", "Mail users, learning and keeping", 5, "Store and users"},
      {"JvImage1", "Status overview", 0, "Status overview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    TNavImage* picture = control<TNavImage>(c.picture);
    // Stops here on a missing picture, because the next lines dereference it.
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->toolTip(), c.hint);
    picture->click();
    expectPage(c.page, c.title);
  }
}

TEST_F(WindowNavigation, ClosingHidesAndShowBringsBackTheStatusPageWhereTheWindowWasLeft) {
  settings.FormLeft = 40;
  settings.FormTop = 30;
  window().FormCreate();
  // The stored place is applied after the showing. Without this wait the comparison could come too
  // early, or a late placement could undo the move below.
  ASSERT_TRUE(placed());
  EXPECT_EQ(window().pos(), QPoint(40, 30)) << "the first showing: the stored place";
  QSignalSpy exits(&window(), &TMain::ExitRequested);
  const struct {
    const char* hideBy;
    QPoint leftAt;
  } cases[] = {{"close", {300, 200}}, {"Hide1", {120, 90}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hideBy);
    // Leaves the status page first; otherwise the return to page 0 after Show would prove nothing.
    window().JvImage4Click();
    window().move(c.leftAt);
    // Compared as std::string because two const char pointers would compare addresses, not text.
    if (c.hideBy == std::string("close"))
      EXPECT_FALSE(window().close());
    else
      trayItem("Hide1")->trigger();
    // close() returned false, as the window refuses the close event and hides instead.
    EXPECT_FALSE(window().isVisible());

    trayItem("Show1")->trigger();
    EXPECT_TRUE(window().isVisible());
    expectPage(0, "Status overview");
    ASSERT_TRUE(placed());
    EXPECT_EQ(window().pos(), c.leftAt);
  }
  // The window was last left at (120, 90), yet the settings still hold (40, 30): hiding and
  // showing do not touch them.
  EXPECT_EQ(QPoint(settings.FormLeft, settings.FormTop), QPoint(40, 30)) << "the stored place waits for Exit or Apply";
  EXPECT_EQ(exits.count(), 0);
  EXPECT_TRUE(engine().monitorActive());

  // Show on a visible window changes nothing.
  window().JvImage4Click();
  // The window is already visible, so page 3 stays; from hidden, the same command went to page 0.
  trayItem("Show1")->trigger();
  expectPage(3, "Recent activity log");
}

// Settings1 is tried from two states: a visible maximised window, which must shrink back to
// normal, and a hidden one, which must appear.
TEST_F(WindowNavigation, SettingsShowsTheSettingsPageInTheNormalSize) {
  window().FormCreate();
  window().showMaximized();
  window().Hide1Click();
  trayItem("Show1")->trigger();
  EXPECT_TRUE(window().isMaximized()) << "Show alone keeps the window's state";

  trayItem("Settings1")->trigger();
  EXPECT_FALSE(window().isMaximized());
  expectPage(1, "Norvane settings");

  window().Hide1Click();
  trayItem("Settings1")->trigger();
  EXPECT_TRUE(window().isVisible());
  expectPage(1, "Norvane settings");
}

// Covers both states BringToFront has to undo. Qt counts a minimised window as visible, so
// isMinimized has to be checked apart from isVisible.
TEST_F(WindowNavigation, AnotherCopysRequestRestoresAMinimisedWindow) {
  window().FormCreate();
  window().showMinimized();
  window().BringToFront();
  EXPECT_FALSE(window().isMinimized());
  EXPECT_TRUE(window().isVisible());

  window().Hide1Click();
  window().BringToFront();
  EXPECT_TRUE(window().isVisible());
}

TEST_F(WindowNavigation, TrayMenuOffersTheCommandsInOrderWithShowAsDefault) {
  const QMenu* menu = window().PopupMenu1();
  QStringList captions;
  for (const QAction* item : menu->actions()) captions << item->text();
  EXPECT_EQ(captions, QStringList({"&Show", "&Hide", "&Settings", "&About", "&Exit"}));
  EXPECT_EQ(menu->defaultAction(), trayItem("Show1"));

  trayItem("About1")->trigger();
  // The scripted dialogs count the request, so no real About box opens and blocks the test.
  EXPECT_EQ(dialogs.aboutShown, 1);
}

TEST(AboutDialog, ThePictureFillsAFixedDialogCentredOnTheScreen) {
  norvane::AboutDialog about;
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_TRUE(about.isModal());
  EXPECT_FALSE(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // Size and position are read after show(), when the layout has been applied.
  about.show();
  EXPECT_EQ(about.size(), QSize(300, 200));
  EXPECT_EQ(about.minimumSize(), about.maximumSize());
  const QLabel* picture = about.findChild<QLabel*>("AboutPicture");
  ASSERT_NE(picture, nullptr);
  // Both rectangles are in the dialog's own coordinates, so equality means no margin is left
  // around the picture.
  EXPECT_EQ(picture->geometry(), about.rect());
  EXPECT_FALSE(picture->pixmap().isNull());
  EXPECT_EQ(about.frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
}

TEST_F(WindowNavigation, ExitStopsAndWritesOnlyTheWindowPosition) {
  // The comment line, the CRLF endings and a second FormTop in another section are there to catch
  // a rewrite that drops unknown lines or changes the wrong section.
  const std::string before =
      "[settings]\r\nDirToMonitor=/srv/mail\r\n; kept as it is\r\n[form]\r\nFormTop=30\r\nFormLeft=40\r\n"
      "[elsewhere]\r\nFormTop=7\r\n";
  const std::string ini = home.write("norvane.ini", before);
  settings.FormTop = 30;
  settings.FormLeft = 40;
  window().FormCreate();
  ASSERT_TRUE(placed());
  window().move(150, 90);
  QSignalSpy exits(&window(), &TMain::ExitRequested);

  trayItem("Stopservice1")->trigger();
  EXPECT_FALSE(engine().monitorActive());
  EXPECT_EQ(exits.count(), 1);
  // move(150, 90) takes x first, so 150 becomes FormLeft and 90 becomes FormTop.
  EXPECT_EQ(settings.FormTop, 90);
  EXPECT_EQ(settings.FormLeft, 150);
  EXPECT_EQ(test::ReadFile(ini),
            "[settings]\r\nDirToMonitor=/srv/mail\r\n; kept as it is\r\n[form]\r\nFormTop=90\r\nFormLeft=150\r\n"
            "[elsewhere]\r\nFormTop=7\r\n");
}

TEST_F(WindowNavigation, ExitThatCannotSaveAsksWhetherToEndAnyway) {
  test::TmpfsMount readOnly;
  if (!readOnly.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  paths.AppDir = readOnly.path() + "/";
  const std::string ini = readOnly.path() + "/norvane.ini";
  const std::string before = "[form]\r\nFormTop=0\r\nFormLeft=0\r\n";
  // The temporary stream is closed at the end of this statement. A file still open for writing
  // would make the read-only remount fail.
  std::ofstream(ini, std::ios::binary) << before;
  ASSERT_TRUE(readOnly.RemountReadOnly());
  window().FormCreate();
  ASSERT_TRUE(placed());
  window().move(150, 90);
  QSignalSpy exits(&window(), &TMain::ExitRequested);

  // First answer: stay. No exit is signalled, and the monitor must still be running.
  dialogs.exitAnswer = false;
  trayItem("Stopservice1")->trigger();
  EXPECT_EQ(exits.count(), 0);
  EXPECT_EQ(dialogs.exitQuestions, std::vector<std::string>{"Unable to write to " + ini + "."});
  // The reason reaches the user inside the question, so no separate error box may appear.
  EXPECT_TRUE(messages.errors.empty());
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(engine().monitorActive()) << "the program goes on as it was";

  dialogs.exitAnswer = true;
  trayItem("Stopservice1")->trigger();
  EXPECT_EQ(exits.count(), 1);
  EXPECT_EQ(dialogs.exitQuestions.size(), 2u);
  // Ending anyway leaves the file as it was.
  EXPECT_EQ(test::ReadFile(ini), before);
}

TEST_F(WindowNavigation, WithoutATrayTheWindowIsTheProgramUntilATrayAppears) {
  trayPresent = false;
  window().FormCreate();
  QSignalSpy exits(&window(), &TMain::ExitRequested);
  EXPECT_TRUE(window().windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(trayItem("Stopservice1")->text(), "Exit");

  // Hide leaves a stand-in for the icon; it shows the window again.
  trayItem("Hide1")->trigger();
  EXPECT_FALSE(window().isVisible());
  ASSERT_TRUE(window().Tray()->StandInShown());
  QWidget* standIn = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "TrayStandIn" && widget->isVisible()) standIn = widget;
  ASSERT_NE(standIn, nullptr);
  QTest::mouseClick(standIn, Qt::LeftButton);
  EXPECT_TRUE(window().isVisible());
  EXPECT_FALSE(window().Tray()->StandInShown());

  // The event is refused here as well, but without a tray the close signals Exit and stops the
  // monitor.
  EXPECT_FALSE(window().close());
  EXPECT_EQ(exits.count(), 1) << "closing is Exit";
  EXPECT_FALSE(engine().monitorActive());

  // A tray that starts later takes the window back to hiding.
  engine().StartMonitor();
  // The monitor was started again just before, so that finding it active below shows that this
  // second close did not stop it. The tray host reads trayPresent live; CheckTray makes the window
  // act on the change.
  trayPresent = true;
  window().Tray()->CheckTray();
  EXPECT_TRUE(window().TrayPresent());
  EXPECT_FALSE(window().windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window().close());
  EXPECT_FALSE(window().isVisible());
  EXPECT_EQ(exits.count(), 1);
  EXPECT_TRUE(engine().monitorActive());

  // The tray goes while the window is hidden behind its icon: the window comes back.
  trayPresent = false;
  window().Tray()->CheckTray();
  EXPECT_TRUE(window().isVisible());
  EXPECT_FALSE(window().Tray()->StandInShown());
}

TEST_F(WindowNavigation, ShowRestoresAMinimisedWindowAndTheHeaderOffersTheTrayMenu) {
  window().FormCreate();
  window().showMinimized();
  trayItem("Show1")->trigger();
  EXPECT_FALSE(window().isMinimized());
  EXPECT_TRUE(window().isVisible());

  auto* header = control<QWidget>("GPanel1");
  EXPECT_EQ(header->contextMenuPolicy(), Qt::CustomContextMenu);
  // The signal is emitted by hand in place of a right click; Qt sends it itself under the custom
  // policy checked above.
  emit header->customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(window().PopupMenu1()->isVisible());
  window().PopupMenu1()->close();
}

TEST_F(WindowNavigation, PicturesLoseTheirMouseOverLookWhenTheWindowHidesOrABoxOpens) {
  window().FormCreate();
  for (const char* how : {"hidden", "blocked"}) {
    SCOPED_TRACE(how);
    // The first round ends with the window hidden, so the second needs it shown again.
    window().show();
    TNavImage* picture = control<TNavImage>("JvImage2");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(picture, &enter);
    ASSERT_TRUE(picture->MouseOver());
    if (how == std::string("hidden")) {
      window().Hide1Click();
    } else {
      // Qt sends this event to a window that a modal dialog blocks. Sending it directly gives the
      // same notice without opening a box.
      QEvent blocked(QEvent::WindowBlocked);
      QCoreApplication::sendEvent(&window(), &blocked);
    }
    EXPECT_FALSE(picture->MouseOver());
  }
}

}  // namespace
}  // namespace norvane
