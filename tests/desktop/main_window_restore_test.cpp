// "Not spam: restore" on the activity grid: offered for a row whose original is kept, it gives the
// message back and is not offered again; "Kept originals:" says how much is kept.
#include <QAction>
#include <QLabel>
#include <QTableView>

#include "desktop/activity_restore.h"
#include "main_window_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::MainWindowTest;
using test::WaitFor;

TEST_F(MainWindowTest, TheActivityGridsMenuRestoresAKeptOriginalOnce) {
  settings.SpamAction = kDeleteAction;
  settings.KeepOriginals = 14;
  window().FormCreate();
  const std::string spam = drop("a.msg", "SPAM that was wanted");
  ASSERT_TRUE(WaitFor([&] { return drained() && !test::FileExists(spam); }));
  const std::string ham = drop("b.msg", "minutes of the meeting");
  ASSERT_TRUE(WaitFor([&] { return drained() && control<QTableView>("ActivityGrid")->model()->rowCount() == 2; }));

  auto* restore = control<QTableView>("ActivityGrid")->findChild<TActivityRestore*>();
  ASSERT_NE(restore, nullptr);
  restore->refreshKept();
  EXPECT_NE(text("KeptOriginals"), "Kept originals: 0 bytes");
  EXPECT_TRUE(text("KeptOriginals").startsWith("Kept originals: "));
  QAction* forHam = restore->actionFor(0);  // the newest row on top
  EXPECT_EQ(forHam->text(), "Not spam: restore");
  EXPECT_FALSE(forHam->isEnabled());
  QAction* forSpam = restore->actionFor(1);
  ASSERT_TRUE(forSpam->isEnabled());
  forSpam->trigger();
  EXPECT_EQ(messages.messages, std::vector<std::string>{"Restored: " + spam + "."});
  EXPECT_EQ(test::ReadFile(spam), "SPAM that was wanted");
  EXPECT_FALSE(restore->actionFor(1)->isEnabled());
  EXPECT_EQ(test::ReadFile(ham), "minutes of the meeting");
}

}  // namespace
}  // namespace norvane
