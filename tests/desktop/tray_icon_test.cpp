/*
 * Drives a TKestTray by calling its activated signal directly, so no real mouse or system tray
 * takes part. Menu items and the OnDblClick handler write to the same journal, and comparing it as
 * a whole checks both what ran and in which order. Further tests look at the menu's visibility, at
 * a menu that dies before the tray, and at the tip and version texts.
 */
#include "desktop/tray_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <memory>
#include <string>
#include <vector>

namespace norvane {
namespace {

// The tray menu's items in their order, each noting its click in a shared journal.
struct TrayMenu {
  TrayMenu() {
    for (const char* caption : {"Show", "Hide", "Exit"}) {
      QAction* item = menu.addAction(caption);
      // The connection has no context object and lasts as long as the action, which the menu owns.
      // The caption is a string literal, so holding just its pointer is enough.
      QObject::connect(item, &QAction::triggered, [this, caption] { journal.emplace_back(caption); });
    }
  }
  // Indices follow the order of insertion: 0 is Show, 1 is Hide, 2 is Exit.
  QAction* item(int i) const { return menu.actions().at(i); }
  QMenu menu;
  std::vector<std::string> journal;
};

TEST(KestTray, DoubleClickRunsTheMenusDefaultItemThenReportsTheDoubleClick) {
  // Declared outside the loop, so it outlives each menu that takes it as default action.
  QAction foreign("Foreign");
  struct Case {
    const char* what;
    bool withMenu;
    int defaultItem;  // -1: none, -2: an action that is not in the menu
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"second item is the default", true, 1, {"Hide", "double click"}},
      {"first item is the default", true, 0, {"Show", "double click"}},
      {"no default item", true, -1, {"double click"}},
      {"default action not among the items", true, -2, {"double click"}},
      {"no menu", false, -1, {"double click"}},
  };
  for (const Case& c : cases) {
    TrayMenu menu;
    if (c.defaultItem >= 0) menu.menu.setDefaultAction(menu.item(c.defaultItem));
    if (c.defaultItem == -2) menu.menu.setDefaultAction(&foreign);
    TKestTray tray;
    if (c.withMenu) tray.SetPopupMenu(&menu.menu);
    // Connected to the same journal, so {"Hide", "double click"} passes only if the item ran
    // before the signal was reported.
    QObject::connect(&tray, &TKestTray::OnDblClick, [&menu] { menu.journal.emplace_back("double click"); });

    tray.activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(menu.journal, c.expected) << c.what;
  }
}

TEST(KestTray, OnlyTheRightButtonAndTheDoubleClickDoAnything) {
  for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
    TrayMenu menu;
    // With a default item set, a click wrongly taken for a double click would leave "Show" in the
    // journal.
    menu.menu.setDefaultAction(menu.item(0));
    TKestTray tray;
    tray.SetPopupMenu(&menu.menu);
    QObject::connect(&tray, &TKestTray::OnDblClick, [&menu] { menu.journal.emplace_back("double click"); });
    tray.activated(reason);
    EXPECT_TRUE(menu.journal.empty()) << "reason " << reason;
    EXPECT_FALSE(menu.menu.isVisible()) << "reason " << reason;
  }
}

TEST(KestTray, RightButtonOpensTheMenuAndClicksNothing) {
  TrayMenu menu;
  menu.menu.setDefaultAction(menu.item(0));
  TKestTray tray;
  tray.SetPopupMenu(&menu.menu);
  tray.activated(QSystemTrayIcon::Context);
  // Checked as soon as the call returns, so the tray has to open the menu without waiting for it
  // to close.
  EXPECT_TRUE(menu.menu.isVisible());
  EXPECT_TRUE(menu.journal.empty());
  menu.menu.close();
}

TEST(KestTray, AMenuDeletedBeforeTheTrayIsNoLongerUsed) {
  TKestTray tray;
  auto menu = std::make_unique<TrayMenu>();
  menu->menu.setDefaultAction(menu->item(0));
  tray.SetPopupMenu(&menu->menu);
  // The tray still has this menu set. Afterwards PopupMenu() must give null, and the two
  // activations below pass simply by doing no harm.
  menu.reset();
  EXPECT_EQ(tray.PopupMenu(), nullptr);
  tray.activated(QSystemTrayIcon::DoubleClick);
  tray.activated(QSystemTrayIcon::Context);
}

TEST(KestTray, TipIsTheApplicationsTitleAndVersionStaysOnePointZero) {
  const QString previous = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName("Norvane");
  TKestTray tray;
  // The title is put back before Hint() is read, so the tray must have taken it while being
  // constructed.
  QGuiApplication::setApplicationDisplayName(previous);
  EXPECT_EQ(tray.Hint(), "Norvane");

  // Neither the setter nor the write through the property system may change the version.
  tray.SetVersion("2.50");
  tray.setProperty("Version", "3.00");
  EXPECT_EQ(tray.Version(), "1.00");
  EXPECT_EQ(tray.property("Version").toString(), "1.00");
}

}  // namespace
}  // namespace norvane
