// The settings pages inside the window: shown from the record on every showing, and
// applied from either page through the window.
#include <QCheckBox>
#include <QPushButton>
#include <filesystem>

#include "desktop/pages/byte_line_edit.h"
#include "desktop/pages/path_edit.h"
#include "main_window_fixture.h"
#include "settings/settings_store.h"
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

TEST_F(MainWindowTest, ShowingAgainDiscardsUnappliedPageEdits) {
  window().FormCreate();
  auto* extension = control<TByteLineEdit>("JvEdit1");
  extension->setBytes("msg");
  window().Hide1Click();
  window().Show1Click();
  EXPECT_EQ(extension->bytes(), settings.MessageExtention);
}

}  // namespace
}  // namespace norvane
