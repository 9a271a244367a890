// Changes the monitor cannot report: it says so through Warning and goes on working.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "monitor/dir_monitor.h"
#include "monitor_fixture.h"
#include "testsupport/testsupport.h"

namespace norvane::test {
namespace {

long MaxQueuedEvents() {
  // Stays 0 when the file cannot be opened or read, and the test then skips.
  long events = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> events;
  return events;
}

// The flood fills the kernel's queue while the event loop does not read. A directory made
// after that is only found by the rescan that follows the overflow.
TEST(MonitorWarnings, OverflowWarnsReportsNothingFalseAndKeepsWatching) {
  const long maxQueued = MaxQueuedEvents();
  if (maxQueued <= 0 || maxQueued > 200000) GTEST_SKIP() << "inotify queue limit " << maxQueued << " out of reach";
  TempHome root;
  MakeDir(root.file("sub"));
  TDirMonitor monitor;
  monitor.setDirectory(root.path());
  monitor.setWatchSubtree(true);
  ChangeRecorder recorder(monitor);
  monitor.setActive(true);

  // Each round creates and removes the file, so maxQueued / 2 + 1 rounds make more events than
  // fit: with 16384 that is 8193 rounds and at least 16386 events. Alternating matters, because
  // inotify merges an event with an identical one just before it in the queue.
  for (long i = 0; i <= maxQueued / 2; ++i) {
    Touch(root.file("sub/x"));
    Remove(root.file("sub/x"));
  }
  MakeDir(root.file("late"));
  Touch(root.file("late/y.msg"));
  ASSERT_TRUE(recorder.WaitForWarning());
  EXPECT_NE(recorder.warnings.front().find("overflow"), std::string::npos) << recorder.warnings.front();

  // Made after the warning, so its report shows that late is watched from then on.
  Touch(root.file("late/z.msg"));
  ASSERT_TRUE(recorder.WaitForChanges(recorder.changes.size() + 1));
  EXPECT_EQ(recorder.changes.back(), (Change{faADDED, "late/z.msg"}));
  // Taken off the end, as y.msg is below, so that only the sub/x entries are left for the
  // alternation check.
  recorder.changes.pop_back();
  EXPECT_EQ(recorder.changes.back(), (Change{faADDED, "late/y.msg"}));
  recorder.changes.pop_back();
  // What came before the overflow alternates as it happened.
  for (std::size_t i = 0; i < recorder.changes.size(); ++i) {
    EXPECT_EQ(recorder.changes[i], (Change{i % 2 == 0 ? faADDED : faREMOVED, "sub/x"})) << i;
  }
  // Each of these reports needs an event of its own in the queue, which holds no more than
  // maxQueued.
  EXPECT_LE(recorder.changes.size(), static_cast<std::size_t>(maxQueued));
  EXPECT_EQ(recorder.warnings.size(), 1u);
}

TEST(MonitorWarnings, HandlerErrorIsWarnedAndTheNextChangeStillReported) {
  TempHome root;
  TDirMonitor monitor;
  monitor.setDirectory(root.path());
  ChangeRecorder recorder(monitor);
  // Connected after the recorder, so bad.msg is already recorded when this throws and the list
  // below holds both names.
  QObject::connect(&monitor, &TDirMonitor::OnChange, [](TDirMonitor*, TAction, const std::string& name) {
    if (name == "bad.msg") throw std::runtime_error("queue is full");
  });
  monitor.setActive(true);
  Touch(root.file("bad.msg"));
  Touch(root.file("good.msg"));
  ASSERT_TRUE(recorder.WaitForChanges(2));
  EXPECT_EQ(recorder.changes, (std::vector<Change>{{faADDED, "bad.msg"}, {faADDED, "good.msg"}}));
  ASSERT_EQ(recorder.warnings.size(), 1u);
  EXPECT_NE(recorder.warnings.front().find("bad.msg"), std::string::npos) << recorder.warnings.front();
  EXPECT_NE(recorder.warnings.front().find("queue is full"), std::string::npos) << recorder.warnings.front();
}

// The watched directory itself goes away or moves: what can no longer be watched is said.
TEST(MonitorWarnings, WatchedDirectoryGoneOrMovedIsWarned) {
  const struct {
    const char* name;
    void (*change)(const TempHome& home);
    const char* warned;
  } cases[] = {
      {"removed", [](const TempHome& home) { ASSERT_EQ(::rmdir(home.file("store").c_str()), 0); }, "was removed"},
      {"moved, then a new subdirectory",
       [](const TempHome& home) {
         // The watch follows the directory to its new place, so making moved/new still causes an
         // event although store no longer exists under its old path.
         Move(home.file("store"), home.file("moved"));
         MakeDir(home.file("moved/new"));
       },
       "moved or replaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // A directory below home, so that the change can remove or move it while home itself stays in
    // place.
    MakeDir(home.file("store"));
    TDirMonitor monitor;
    monitor.setDirectory(home.file("store"));
    monitor.setWatchSubtree(true);
    ChangeRecorder recorder(monitor);
    monitor.setActive(true);
    c.change(home);
    ASSERT_TRUE(recorder.WaitForWarning());
    EXPECT_NE(recorder.warnings.front().find(c.warned), std::string::npos) << recorder.warnings.front();
    // The warning has to name the path as it was set, also after the move.
    EXPECT_NE(recorder.warnings.front().find(home.file("store")), std::string::npos) << recorder.warnings.front();
    EXPECT_TRUE(recorder.changes.empty());
  }
}

}  // namespace
}  // namespace norvane::test
