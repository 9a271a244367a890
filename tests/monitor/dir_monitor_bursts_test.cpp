// Many changes at once, made by another thread while the monitor reads: each name exactly once.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "monitor/dir_monitor.h"
#include "monitor_fixture.h"
#include "testsupport/testsupport.h"

namespace norvane::test {
namespace {

std::map<std::string, int> CountByName(const std::vector<Change>& changes) {
  std::map<std::string, int> counts;
  for (const Change& change : changes) {
    EXPECT_EQ(change.action, faADDED) << change.name;
    ++counts[change.name];
  }
  return counts;
}

// Ends a burst: once the fence is reported, everything made before it has been.
void ExpectFenceLast(const TempHome& root, ChangeRecorder& recorder, std::size_t before) {
  Touch(root.file("zz-fence"));
  ASSERT_TRUE(recorder.WaitForChanges(before + 1)) << recorder.changes.size() << " of " << before + 1;
  EXPECT_EQ(recorder.changes.back(), (Change{faADDED, "zz-fence"}));
  recorder.changes.pop_back();
}

// A directory made and filled before its watch can exist: its contents come from the scan,
// later from events, and sometimes from both.
TEST(MonitorBursts, NewNestedDirectoriesReportEveryNameOnceParentsFirst) {
  constexpr int kRounds = 300;
  TempHome root;
  TDirMonitor monitor;
  monitor.setDirectory(root.path());
  monitor.setWatchSubtree(true);
  monitor.setFilterNotification({nfFILE_NAME, nfDIR_NAME});
  ChangeRecorder recorder(monitor);
  monitor.setActive(true);

  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string top = root.file("a" + std::to_string(i));
      MakeDir(top);
      MakeDir(top + "/b");
      Touch(top + "/b/x.msg");
    }
  });
  recorder.WaitForChanges(3 * kRounds);
  writer.join();
  ExpectFenceLast(root, recorder, 3 * kRounds);

  const std::map<std::string, int> counts = CountByName(recorder.changes);
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < recorder.changes.size(); ++i) position[recorder.changes[i].name] = i;
  for (int i = 0; i < kRounds; ++i) {
    const std::string top = "a" + std::to_string(i);
    for (const std::string& name : {top, top + "/b", top + "/b/x.msg"}) {
      EXPECT_EQ(counts.count(name) ? counts.at(name) : 0, 1) << name;
    }
    EXPECT_LT(position[top], position[top + "/b"]) << top;
    EXPECT_LT(position[top + "/b"], position[top + "/b/x.msg"]) << top;
  }
  EXPECT_EQ(counts.size(), 3u * kRounds);
}

TEST(MonitorBursts, FiveThousandFilesInOneDirectoryEachReportedOnce) {
  constexpr int kFiles = 5000;
  TempHome root;
  TDirMonitor monitor;
  monitor.setDirectory(root.path());
  ChangeRecorder recorder(monitor);
  monitor.setActive(true);

  std::thread writer([&] {
    for (int i = 0; i < kFiles; ++i) Touch(root.file(std::to_string(i) + ".msg"));
  });
  recorder.WaitForChanges(kFiles);
  writer.join();
  ExpectFenceLast(root, recorder, kFiles);

  const std::map<std::string, int> counts = CountByName(recorder.changes);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = std::to_string(i) + ".msg";
    EXPECT_EQ(counts.count(name) ? counts.at(name) : 0, 1) << name;
  }
  EXPECT_EQ(counts.size(), std::size_t{kFiles});
  EXPECT_TRUE(recorder.warnings.empty());
}

}  // namespace
}  // namespace norvane::test
