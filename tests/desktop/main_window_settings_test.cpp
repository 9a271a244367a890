// The settings pages inside the window: shown from the record on every showing, and
// applied from either page through the window.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <filesystem>

#include "desktop/pages/byte_line_edit.h"
#include "desktop/pages/path_edit.h"
#include "desktop/pages/spin_edit.h"
#include "main_window_fixture.h"
#include "settings/settings_store.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::MainWindowTest;

TEST_F(MainWindowTest, ApplyOnTheSpamAssassinPageSavesEveryPageAndRestartsOnTheNewDirectory) {
  window().FormCreate();
  ASSERT_TRUE(engine().monitorActive());
  const std::string other = home.path() + "/other";
  std::filesystem::create_directories(other);

  control<TPathEdit>("JvDirectoryEdit1")->setBytes(other);  // on the Settings page
  control<QCheckBox>("JvCheckBox1")->setChecked(true);
  control<QPushButton>("dxButton2")->click();  // Apply on the SpamAssassin page

  EXPECT_TRUE(engine().monitorActive());
  EXPECT_EQ(text("JvLabel29").toStdString(), "Settings have been saved and applied.");
  TIniRec saved;
  LoadSettings(saved, paths);
  EXPECT_EQ(saved.DirToMonitor, other);
  EXPECT_TRUE(saved.MonitorSubDirs);

  // The watcher now reports the new directory.
  home.write("other/new.msg", "SPAM");
  EXPECT_TRUE(test::WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));
}

// An Apply that the check refuses while a message is being scanned: the scan in hand and the ones
// after it act on the settings in force, the log line goes where it went, the INI stays as it was.
TEST_F(MainWindowTest, ARefusedApplyChangesNothingForTheScanInHandOrAfter) {
  const struct {
    const char* name;
    const char* action;  // the radio button chosen
    std::string logFile;
    std::string moveDir;
  } cases[] = {
      {"Delete with a relative log file", "JvRadioButton2", "rel.log", ""},
      {"Move with no directory", "JvRadioButton4", settings.LogFile, ""},
  };
  const std::string gate = home.file("gate");
  settings.ExePath = test::WriteScript(
      home.path(), "gated", test::StandInClassifier("12.5", "while [ ! -e " + gate + " ]; do sleep 0.01; done"));
  settings.SpamAction = kMarkAction;
  settings.DoLogging = true;
  SaveSettings(settings, paths);
  const std::string ini = test::ReadFile(paths.AppDir + "norvane.ini");
  window().FormCreate();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(gate);
    const std::string inHand = drop("in-hand" + std::to_string(++n) + ".msg", "SPAM in hand");
    ASSERT_TRUE(test::WaitFor([&] { return engine().scansInFlight() == 1; }));
    control<QRadioButton>(c.action)->setChecked(true);
    control<TPathEdit>("JvFilenameEdit2")->setBytes(c.logFile);
    control<TPathEdit>("JvDirectoryEdit2")->setBytes(c.moveDir);
    const size_t boxes = messages.messages.size();
    control<QPushButton>("dxButton1")->click();
    ASSERT_EQ(messages.messages.size(), boxes + 1);
    EXPECT_TRUE(engine().monitorActive());
    const std::string after = drop("after" + std::to_string(n) + ".msg", "SPAM after the Apply");
    home.write("gate", "");
    ASSERT_TRUE(test::WaitFor([&] { return engine().faces().counters.SpamCount == 2 * n && drained(); }));
    for (const std::string& message : {inHand, after}) {
      EXPECT_EQ(test::Occurrences(test::ReadFile(message), "X-Spam-Flag: YES"), 1u) << message;
      EXPECT_NE(test::ReadFile(settings.LogFile).find(message), std::string::npos) << message;
    }
    EXPECT_EQ(settings.SpamAction, kMarkAction);
    EXPECT_EQ(test::ReadFile(paths.AppDir + "norvane.ini"), ini);
    EXPECT_FALSE(test::FileExists("rel.log"));
    window().Hide1Click();  // drops the refused edits
    window().Show1Click();
  }
}

// Whose mail a message was is a column of the activity grid only while users are told apart.
TEST_F(MainWindowTest, ApplyOnTheStoreAndUsersPageShowsOrHidesTheUserColumn) {
  window().FormCreate();
  const auto* grid = control<QTableView>("ActivityGrid");
  constexpr int kUserColumn = 7;
  ASSERT_EQ(grid->model()->headerData(kUserColumn, Qt::Horizontal).toString(), "User");
  EXPECT_TRUE(grid->isColumnHidden(kUserColumn));
  auto* users = control<TByteLineEdit>("UserFromPathEdit");
  for (const std::string& pattern : {inbox + "/%u", std::string()}) {
    SCOPED_TRACE(pattern);
    users->setBytes(pattern);
    control<QPushButton>("StoreUsersApply")->click();
    EXPECT_EQ(text("JvLabel29").toStdString(), "Settings have been saved and applied.");
    EXPECT_EQ(settings.UserFromPath, pattern);
    EXPECT_EQ(grid->isColumnHidden(kUserColumn), pattern.empty());
  }
  // A refused pattern changes nothing.
  users->setBytes("/no/user/here");
  control<QPushButton>("StoreUsersApply")->click();
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("- User from path\r\n"), std::string::npos) << messages.messages[0];
  EXPECT_EQ(settings.UserFromPath, "");
  EXPECT_TRUE(grid->isColumnHidden(kUserColumn));
}

TEST_F(MainWindowTest, ShowingAgainDiscardsUnappliedPageEdits) {
  window().FormCreate();
  auto* extension = control<TByteLineEdit>("JvEdit1");
  extension->setBytes("msg");
  window().Hide1Click();
  window().Show1Click();
  EXPECT_EQ(extension->bytes(), settings.MessageExtention);
}

TEST_F(MainWindowTest, ThePagesSayWhetherTheirEditsAreApplied) {
  window().FormCreate();
  // What each note shows; empty while it is hidden.
  const auto note = [&](const char* name) {
    const auto* label = control<QLabel>(name);
    return label->isHidden() ? std::string() : label->text().toStdString();
  };
  using Notes = std::vector<std::string>;
  const auto notes = [&] {
    return Notes{note("SettingsApplyNote"), note("SpamAssassinApplyNote"), note("StoreUsersApplyNote"),
                 note("RecentLogLimitNote")};
  };
  const std::string waits = "Changes not applied yet.";
  const std::string applied = "Settings have been saved and applied.";
  EXPECT_EQ(notes(), Notes({"", "", "", ""}));

  // An edit on one page waits on all: any Apply takes every page.
  control<TByteLineEdit>("JvEdit2")->setText("-L --cf='score X 1'");
  EXPECT_EQ(notes(), Notes({waits, waits, waits, ""}));
  // An Apply that the check refuses applies nothing.
  control<TPathEdit>("JvDirectoryEdit1")->setBytes(home.file("no such inbox"));
  control<QPushButton>("dxButton2")->click();
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(notes(), Notes({waits, waits, waits, ""}));

  // Applied from the SpamAssassin page, the answer stands there as on the Status page.
  control<TPathEdit>("JvDirectoryEdit1")->setBytes(inbox);
  control<QPushButton>("dxButton2")->click();
  EXPECT_EQ(text("JvLabel29").toStdString(), applied);
  EXPECT_EQ(notes(), Notes({applied, applied, applied, ""}));

  // So does an edit on the "Store and users" page, until it is undone.
  auto* catchUp = control<QCheckBox>("CatchUpBox");
  catchUp->click();
  EXPECT_EQ(notes(), Notes({waits, waits, waits, ""}));
  catchUp->click();
  EXPECT_EQ(notes(), Notes({"", "", "", ""}));

  // "Keep maximimum" says where its value takes effect; nothing else takes it meanwhile.
  auto* limit = control<TSpinEdit>("JvSpinEdit3");
  limit->setValue(10);
  EXPECT_EQ(notes(), Notes({waits, waits, waits, "Takes effect with \"Apply settings\"."}));
  EXPECT_EQ(settings.MaxRecentLogItems, 100);
  limit->setValue(100);
  EXPECT_EQ(notes(), Notes({"", "", "", ""})) << "back as applied, and the answer was for other values";
  limit->setValue(10);
  control<QPushButton>("dxButton1")->click();
  EXPECT_EQ(settings.MaxRecentLogItems, 10);
  EXPECT_EQ(notes(), Notes({applied, applied, applied, ""}));

  // Showing the window again drops unapplied edits, and with them the notes.
  limit->setValue(20);
  window().Hide1Click();
  window().Show1Click();
  EXPECT_EQ(limit->value(), 10);
  EXPECT_EQ(notes(), Notes({"", "", "", ""}));
}

}  // namespace
}  // namespace norvane
