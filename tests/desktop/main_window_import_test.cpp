// "Import (test) files": a file from outside the store is processed as a copy in the watched
// directory and never changed itself; a file of the store already handled says so.
#include <sys/stat.h>
#include <unistd.h>

#include <QTableView>
#include <algorithm>
#include <filesystem>

#include "main_window_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::FileExists;
using test::MainWindowTest;
using test::ReadFile;
using test::WaitFor;

// Hands paths to the window's import and judges the outcome by the error list, the two grids, the
// engine's counters and the files left on disk. The store layout and MoveDir are set before
// FormCreate starts the window. Scans run after the import call returns, so a test waits for the
// processed count and drained() before it reads what a message became, while refusals and the
// "Already handled" line are there at once. A second TempHome plays the directory outside the
// store.
class WindowImport : public MainWindowTest {
 protected:
  // Column 1 holds the path the engine worked on; for a file from outside that is the copy, not
  // the file picked.
  std::string activityPath(int row) {
    auto* grid = control<QTableView>("ActivityGrid");
    return grid->model()->index(row, 1).data().toString().toStdString();
  }
  // Sorted, because directory_iterator gives no defined order. A directory that does not exist
  // reads as empty, so an empty list alone does not prove that it is there.
  std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Whatever the spam action does to the copy, the file itself keeps its bytes, inode, times and mode.
TEST_F(WindowImport, AFileFromOutsideIsProcessedAsACopyInTheStoreAndNeverChanged) {
  settings.MoveDir = home.file("spam");
  std::filesystem::create_directories(settings.MoveDir);
  window().FormCreate();
  const std::string body = "Subject: SPAM offer\n\nbuy now\n";
  // Marking comes first, so its copy takes import_0.msg and keeps it; that is the name looked for
  // after the loop.
  const struct {
    TSpamAction action;
    const char* result;
  } cases[] = {
      {kMarkAction, "Spam message marked."},
      {kDeleteAction, "Spam message deleted."},
      {kMoveAction, "Spam message moved."},
  };
  test::TempHome outside;
  const std::string original = outside.write("offer.eml", body);
  ::chmod(original.c_str(), 0640);
  // Taken after the chmod and only once, so every round is compared with the same untouched state.
  struct stat before {};
  ASSERT_EQ(::stat(original.c_str(), &before), 0);
  int processed = 0;
  // The action changes in the live record between rounds, without an Apply: each result shows that
  // the engine works with the value of that moment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    settings.SpamAction = c.action;
    import({original});
    ++processed;
    // The counter runs on over the rounds, 1, 2, 3, so it is compared with processed and not with
    // 1.
    ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == processed && drained(); }));
    EXPECT_EQ(engine().faces().lastResult, c.result);
    // rfind with start 0 can match only at the very beginning, so 0 means "starts with". The
    // number after import_ is left open here.
    EXPECT_EQ(activityPath(0).rfind(inbox + "/import_", 0), 0u) << activityPath(0);
    EXPECT_EQ(ReadFile(original), body);
    struct stat after {};
    ASSERT_EQ(::stat(original.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The nanoseconds count too: the same bytes written again within one second would leave tv_sec
    // equal.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // st_mode also carries the file type: a regular file gives 0100640, and the mask leaves 0640.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(outside.path()), std::vector<std::string>{"offer.eml"}) << "nothing made beside it";
  }
  // The marked copy stays in the store, the moved one went to MoveDir, the deleted one is gone.
  ASSERT_EQ(entries(inbox), std::vector<std::string>{"import_0.msg"});
  EXPECT_NE(ReadFile(inbox + "/import_0.msg").find("X-Spam-Flag: YES"), std::string::npos);
  struct stat copy {};
  ASSERT_EQ(::stat((inbox + "/import_0.msg").c_str(), &copy), 0);
  // The copy has the original's mode, and still has it after marking changed its content.
  EXPECT_EQ(copy.st_mode & 07777, 0640u);
  // The moved message gets a new name in MoveDir, with .msg in place of the original's .eml.
  EXPECT_EQ(entries(settings.MoveDir), std::vector<std::string>{"spam_0.msg"});
}

TEST_F(WindowImport, WithMaildirsTheCopyIsDeliveredToTheWatchedMaildir) {
  settings.StoreLayout = kMaildirLayout;
  settings.SpamAction = kMarkAction;
  // All three must exist before the import: the same layout over a bare inbox is refused as "not a
  // Maildir" in a test below.
  for (const char* sub : {"new", "cur", "tmp"}) std::filesystem::create_directories(inbox + "/" + sub);
  window().FormCreate();
  test::TempHome outside;
  const std::string original = outside.write("offer.eml", "Subject: SPAM offer\n\nbuy now\n");
  import({original});
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));
  EXPECT_EQ(engine().faces().lastResult, "Spam message marked.");
  EXPECT_EQ(ReadFile(original), "Subject: SPAM offer\n\nbuy now\n");
  // The delivered name is not known beforehand, so the test asks for exactly one entry and then
  // reads whatever it is called.
  const std::vector<std::string> delivered = entries(inbox + "/new");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_NE(ReadFile(inbox + "/new/" + delivered[0]).find("X-Spam-Flag: YES"), std::string::npos);
  // An empty tmp shows that the delivery was completed and left no half-written file behind.
  EXPECT_EQ(entries(inbox + "/tmp"), std::vector<std::string>{});
}

TEST_F(WindowImport, AFileOfTheStoreIsProcessedWhereItIsAndOnlyOnce) {
  window().FormCreate();
  const std::string message = drop("handled.msg", "minutes of the meeting");
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));

  import({message});
  // Read without a wait: the import call itself finds that the message was handled and queues
  // nothing.
  EXPECT_EQ(text("JvLabel29").toStdString(), "Already handled: " + message);
  EXPECT_EQ(control<QTableView>("AdvStringGrid1")->model()->rowCount(), 0);
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  // A second pass over the message would have raised this to 2.
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 1);
  EXPECT_EQ(entries(inbox), std::vector<std::string>{"handled.msg"}) << "no copy of a file of the store";
  EXPECT_EQ(activityPath(0), message);
}

TEST_F(WindowImport, AStoreThatCannotTakeTheCopyIsSaidAndNothingIsQueued) {
  settings.StoreLayout = kMaildirLayout;  // but the inbox is no Maildir
  window().FormCreate();
  test::TempHome outside;
  const std::string original = outside.write("offer.eml", "SPAM");
  import({original});
  // The copy is attempted inside the import call, so its failure is already in the list.
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_NE(messages.errors[0].find("is not a Maildir"), std::string::npos) << messages.errors[0];
  EXPECT_EQ(control<QTableView>("AdvStringGrid1")->model()->rowCount(), 0);
  EXPECT_EQ(entries(inbox), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(original), "SPAM");
}

// A link picked in the dialog could bring any file's content into the store: it is refused.
TEST_F(WindowImport, ALinkFromOutsideIsNotCopied) {
  window().FormCreate();
  test::TempHome outside;
  const std::string target = outside.write("secret", "SPAM and more");
  const std::string link = outside.file("link.msg");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // The good file is passed last, behind the link and a missing path, so its arrival proves that
  // neither of them ends the import.
  const std::string plain = outside.write("plain.msg", "minutes of the meeting");
  import({link, inbox + "/gone.msg", plain});
  ASSERT_EQ(messages.errors.size(), 1u) << "the link is refused, the missing file passed over";
  EXPECT_NE(messages.errors[0].find(link), std::string::npos) << messages.errors[0];
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));
  // Number 0 also shows that the refused link used up no name in the store.
  EXPECT_EQ(activityPath(0), inbox + "/import_0.msg") << "the files after it are imported";
  EXPECT_EQ(entries(inbox), std::vector<std::string>{"import_0.msg"});
  EXPECT_EQ(ReadFile(target), "SPAM and more");
}

}  // namespace
}  // namespace norvane
