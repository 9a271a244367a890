// The queue grid, the counters, the spam meter and the activity grid following the engine.
#include <QAbstractButton>
#include <QFileDialog>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <map>
#include <QTableView>
#include <QTreeView>
#include <memory>

#include "desktop/grid_look.h"
#include "desktop/window_dialogs.h"
#include "processing/records/activity_log.h"
#include "main_window_fixture.h"
#include "settings/settings_store.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::MainWindowTest;
using test::WaitFor;

class WindowProcessing : public MainWindowTest {
 protected:
  QTableView* grid(const char* name) { return control<QTableView>(name); }
  // Reads the model's display text, so a cell that is cut short on the screen still gives its
  // whole value.
  QString cell(const char* gridName, int row, int column) {
    return grid(gridName)->model()->index(row, column).data().toString();
  }
  std::vector<int> columnWidths(const char* gridName) {
    std::vector<int> widths;
    const QHeaderView* header = grid(gridName)->horizontalHeader();
    // Qt reports 0 for a hidden section, so a hidden column adds a zero here.
    for (int i = 0; i < header->count(); ++i) widths.push_back(header->sectionSize(i));
    return widths;
  }
  // The five counters as the Status page shows them.
  QStringList counters() {
    return {text("ProcessedCount"), text("SkippedCount"), text("SpamCount"), text("NonSpamCount"),
            text("IgnoredCount")};
  }
  int spamMeter() { return control<QProgressBar>("Gauge1")->value(); }
};

TEST_F(WindowProcessing, ImportedFilesWaitInTheQueueGridUntilTheMonitorRuns) {
  // The working classifier path is kept, to be put back once the waiting queue has been checked.
  const std::string classifier = settings.ExePath;
  settings.ExePath = home.file("no such classifier");  // the monitor cannot start
  settings.MaxRecentLogItems = 1;
  window().FormCreate();
  const std::string a = drop("a.msg", "SPAM offer");
  const std::string b = drop("b.msg", "minutes of the meeting");
  const std::string c = drop("c.msg", "SPAM again");

  // An empty optional stands for a cancelled dialog, which must queue nothing.
  dialogs.importAnswer.reset();  // cancelled
  window().dxButton6Click();
  EXPECT_EQ(grid("AdvStringGrid1")->model()->rowCount(), 0);

  import({a, b, c, home.file("gone.msg")});
  EXPECT_EQ(dialogs.importDirectories.back(), settings.DirToMonitor);
  // Four paths were picked and gone.msg was never written, so three rows remain, in the order
  // given.
  ASSERT_EQ(grid("AdvStringGrid1")->model()->rowCount(), 3) << "a file that does not exist is not queued";
  EXPECT_EQ(cell("AdvStringGrid1", 0, 0).toStdString(), a);
  EXPECT_EQ(cell("AdvStringGrid1", 2, 0).toStdString(), c);
  EXPECT_EQ(cell("AdvStringGrid1", 1, 1), "Waiting for processing");
  EXPECT_EQ(counters(), QStringList({"0", "0", "0", "0", "0"}));

  // The same settings record is in use, so the new path counts as soon as the monitor is started
  // by the button below.
  settings.ExePath = classifier;
  window().dxButton8Click();
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  EXPECT_EQ(grid("AdvStringGrid1")->model()->rowCount(), 0);
  EXPECT_EQ(counters(), QStringList({"3", "0", "2", "1", "0"}));
  // Two spam messages out of three processed is 66.7 percent, shown rounded as 67.
  EXPECT_EQ(spamMeter(), 67);
  EXPECT_EQ(text("JvLabel13"), "Spam message ignored.");
  // The grid keeps the newest entry only.
  ASSERT_EQ(grid("ActivityGrid")->model()->rowCount(), 1);
  // With MaxRecentLogItems at 1 the last file of the queue, c, is the entry left.
  EXPECT_EQ(cell("ActivityGrid", 0, 1).toStdString(), c);
  EXPECT_EQ(cell("ActivityGrid", 0, 2), "12.5");
}

TEST_F(WindowProcessing, ClearScreenEmptiesTheActivityGridOnly) {
  window().FormCreate();
  drop("one.msg", "SPAM");
  drop("two.msg", "ham");
  // Both conditions are needed: drained() alone could already hold before the monitor has noticed
  // the new files.
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 2 && drained(); }));
  ASSERT_EQ(grid("ActivityGrid")->model()->rowCount(), 2);

  control<QAbstractButton>("ClearScreen")->click();
  EXPECT_EQ(grid("ActivityGrid")->model()->rowCount(), 0);
  // The counters and the meter keep their history: one spam message in two is still 50 percent.
  EXPECT_EQ(counters(), QStringList({"2", "0", "1", "1", "0"}));
  EXPECT_EQ(spamMeter(), 50);

  control<QAbstractButton>("ClearScreen")->click();  // on an empty grid
  drop("three.msg", "ham");
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 3 && drained(); }));
  // Three messages are processed by now, but one row shows: the cleared entries do not come back.
  ASSERT_EQ(grid("ActivityGrid")->model()->rowCount(), 1);
  EXPECT_EQ(cell("ActivityGrid", 0, 1).toStdString(), inbox + "/three.msg");
}

TEST_F(WindowProcessing, RealSpamAssassinJudgesTheSampleMessages) {
  if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed";
  settings.ExePath = "/usr/bin/spamassassin";
  // Two scans at once may finish in either order, so the rows are matched by path below and not by
  // position.
  settings.ParallelScans = 2;
  window().FormCreate();
  const std::string spam = drop("gtube.msg", test::GtubeMessage());
  const std::string ham = drop("ham.msg", test::HamMessage());
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 2 && drained(); }, std::chrono::minutes(2)));

  EXPECT_EQ(counters(), QStringList({"2", "0", "1", "1", "0"}));
  EXPECT_EQ(spamMeter(), 50);
  std::map<std::string, QString> actionByPath;
  for (int row = 0; row < 2; ++row)
    actionByPath[cell("ActivityGrid", row, 1).toStdString()] = cell("ActivityGrid", row, 3);
  EXPECT_EQ(actionByPath[spam], "Spam message ignored.");
  EXPECT_EQ(actionByPath[ham], "Non spam message.");
}

TEST_F(WindowProcessing, ActivityCellsShowTheirWholeTextAndTheGridKeepsTheWidthsTheUserSets) {
  window().FormCreate();
  const std::string path = drop("a-rather-long-name-of-a-message-in-a-deep-mail-store-folder.msg", "SPAM offer");
  ASSERT_TRUE(WaitFor([&] { return grid("ActivityGrid")->model()->rowCount() == 1; }));
  QTableView* activity = grid("ActivityGrid");
  const QFontMetrics metrics(activity->font());
  // The columns follow what the rows hold: the date and time whole, the path at most a share of the page.
  ASSERT_TRUE(WaitFor(
      [&] { return columnWidths("ActivityGrid")[0] > metrics.horizontalAdvance(cell("ActivityGrid", 0, 0)); }));
  // The path column may take two fifths of the viewport, but 120 pixels are always allowed: a
  // viewport of 500 gives 200, one of 250 gives 120 instead of 100.
  EXPECT_LE(columnWidths("ActivityGrid")[1], std::max(120, activity->viewport()->width() * 2 / 5));
  for (int column = 0; column < activity->model()->columnCount(); ++column) {
    const QModelIndex index = activity->model()->index(0, column);
    // The tool tip repeats the cell's text, so a value too wide for its column can still be read.
    EXPECT_EQ(index.data(Qt::ToolTipRole), index.data(Qt::DisplayRole)) << "column " << column;
  }
  EXPECT_EQ(cell("ActivityGrid", 0, 1).toStdString(), path);
  EXPECT_NE(qobject_cast<TMiddleElision*>(activity->itemDelegateForColumn(1)), nullptr) << "the path keeps both ends";

  activity->horizontalHeader()->resizeSection(2, 77);  // as a drag on the header does
  window().Stopservice1Click();
  const std::string widths = settings.ActivityColumns;
  // The commas on both sides keep 177 or 770 from matching; column 2 has neighbours on both sides,
  // so its width is written between two commas.
  EXPECT_NE(widths.find(",77,"), std::string::npos) << widths;
  // A fresh record is filled from the file, which shows that Exit wrote the widths to disk and not
  // just to the shared settings.
  TIniRec reread;
  LoadSettings(reread, paths);
  EXPECT_EQ(reread.ActivityColumns, widths) << "kept in the form section at Exit";

  // The next window takes them and sizes nothing itself.
  TMain next(engine(), settings, paths, messages, dialogs, TrayHost{[] { return true; }, [] { return false; }});
  // FormCreate is not called on this second window, so the widths must already be in place after
  // construction.
  auto* nextGrid = next.findChild<QTableView*>("ActivityGrid");
  EXPECT_EQ(nextGrid->horizontalHeader()->sectionSize(2), 77);
  EXPECT_EQ(nextGrid->horizontalHeader()->sectionSize(1), activity->horizontalHeader()->sectionSize(1));
}

// Whose mail a message was shows only where users are told apart; a hidden column keeps a width
// the next window can take.
TEST_F(WindowProcessing, TheUserColumnShowsWhoseMailItWasOnlyWithUsersToldApart) {
  // The message lies in a folder below the inbox, so subfolders have to be watched. The pattern
  // puts %u at that folder's place: inbox/ann/a.msg gives the user "ann".
  settings.MonitorSubDirs = true;
  settings.UserFromPath = inbox + "/%u";
  window().FormCreate();
  drop("ann/a.msg", "SPAM offer");
  ASSERT_TRUE(WaitFor([&] { return grid("ActivityGrid")->model()->rowCount() == 1; }));
  EXPECT_FALSE(grid("ActivityGrid")->isColumnHidden(ActivityLog::kUserColumn));
  EXPECT_EQ(cell("ActivityGrid", 0, ActivityLog::kUserColumn), "ann");

  // Cleared before the next window is built, which then has to hide the user column.
  settings.UserFromPath.clear();
  TMain next(engine(), settings, paths, messages, dialogs, TrayHost{[] { return true; }, [] { return false; }});
  auto* nextGrid = next.findChild<QTableView*>("ActivityGrid");
  EXPECT_TRUE(nextGrid->isColumnHidden(ActivityLog::kUserColumn));
  // A width changes while the user column is hidden. Its reported size is 0, yet the stored list
  // must still parse as widths for kColumns columns.
  nextGrid->horizontalHeader()->resizeSection(2, 77);
  EXPECT_TRUE(ParseColumnWidths(settings.ActivityColumns, ActivityLog::kColumns)) << settings.ActivityColumns;
}

TEST_F(WindowProcessing, TheQueueGridScrollsAndShowsItsStatusWholeAndBothGridsFillALargerWindow) {
  // With the monitor unable to start, the 40 files stay queued and give the grid more rows than it
  // can show.
  settings.ExePath = home.file("no such classifier");  // the monitor cannot start
  window().FormCreate();
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) files.push_back(drop("q" + std::to_string(i) + ".msg", "ham"));
  import(files);
  QTableView* queue = grid("AdvStringGrid1");
  ASSERT_TRUE(WaitFor([&] { return queue->verticalScrollBar()->isVisible(); }));
  EXPECT_GT(queue->verticalScrollBar()->maximum(), 0);

  // Beside the scroll bar, "Waiting for processing" stands whole.
  const auto statusWhole = [&] {
    // Two things must hold: the column is at least as wide as its text needs, and its right edge
    // lies inside the viewport. A column starting at 300 and 150 wide needs a viewport of 450.
    const int status = queue->horizontalHeader()->sectionSize(1);
    return status >= queue->sizeHintForIndex(queue->model()->index(0, 1)).width() &&
           queue->columnViewportPosition(1) + status <= queue->viewport()->width();
  };
  EXPECT_EQ(cell("AdvStringGrid1", 0, 1), "Waiting for processing");
  EXPECT_TRUE(statusWhole());

  // A larger window: the columns take its width, none is left empty at the right.
  const auto filled = [&](const char* name) {
    const QTableView* view = grid(name);
    int sum = 0;
    for (int width : columnWidths(name)) sum += width;
    // Exact equality rules out both an empty strip at the right and columns running past the edge.
    return sum == view->viewport()->width();
  };
  window().resize(1200, 800);
  // The grids lie on different pages, so each is paired with the slot that brings its page to the
  // front before it is measured.
  const struct {
    const char* grid;
    void (TMain::*page)();
  } grids[] = {{"AdvStringGrid1", &TMain::JvImage1Click}, {"ActivityGrid", &TMain::JvImage4Click}};
  for (const auto& g : grids) {
    SCOPED_TRACE(g.grid);
    (window().*g.page)();
    // The width above 700 shows that the enlarged size has arrived; columns that still filled the
    // old, smaller viewport would otherwise pass.
    EXPECT_TRUE(WaitFor([&] { return grid(g.grid)->viewport()->width() > 700 && filled(g.grid); }))
        << ::testing::PrintToString(columnWidths(g.grid)) << " in " << grid(g.grid)->viewport()->width();
  }
  // The loop ended on the activity page, so the queue's page is shown again before its status
  // column is measured at the new size.
  window().JvImage1Click();
  EXPECT_TRUE(statusWhole());
}

TEST(ImportDialog, TheNameColumnShowsALongMessageNameWhole) {
  test::TempHome home;
  const std::string name = "1718002001.M37P901.mail.example.org,S=2048,W=2101:2,S.msg";
  home.write(name, "ham");
  const std::unique_ptr<QFileDialog> dialog = ImportDialog(nullptr, home.path(), ".msg");
  dialog->show();
  // "treeView" is the detail list inside Qt's own file dialog. A native system dialog has no such
  // child, so this lookup also needs the Qt one to be in use.
  auto* details = dialog->findChild<QTreeView*>("treeView");
  ASSERT_NE(details, nullptr);
  // The file model reads the directory in the background, so the row appears some time after
  // show().
  ASSERT_TRUE(WaitFor([&] { return details->model()->rowCount(details->rootIndex()) == 1; }));
  const QFontMetrics metrics(details->font());
  // The name beside its icon.
  EXPECT_GT(details->header()->sectionSize(0),
            metrics.horizontalAdvance(QString::fromStdString(name)) + details->style()->pixelMetric(QStyle::PM_SmallIconSize));
  // Room for the long name must not squeeze the other columns below what their headings need.
  for (int column = 1; column < details->header()->count(); ++column)
    EXPECT_GE(details->header()->sectionSize(column), details->header()->sectionSizeHint(column)) << column;
}

}  // namespace
}  // namespace norvane
