// Many changes at once, made by another thread while the monitor reads: each name exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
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

// Spins for a random 0-100 us: shifts the writer against the reader so that rounds land on
// every side of the moment a new directory's watch is placed.
void Jitter(std::mt19937& random) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 100);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// A directory made and filled while its watch is being placed: its contents come from the scan,
// from events, or from both. Each round starts once the last one was seen.
TEST(MonitorBursts, NewNestedDirectoriesReportEveryNameOnceParentsFirst) {
  constexpr int kRounds = 300;
  TempHome root;
  TDirMonitor monitor;
  monitor.setDirectory(root.path());
  monitor.setWatchSubtree(true);
  monitor.setFilterNotification({nfFILE_NAME, nfDIR_NAME});
  ChangeRecorder recorder(monitor);
  std::mutex mutex;
  std::condition_variable reported;
  std::size_t seen = 0;
  QObject::connect(&monitor, &TDirMonitor::OnChange, [&] {
    std::lock_guard lock(mutex);
    ++seen;
    reported.notify_one();
  });
  monitor.setActive(true);

  std::thread writer([&] {
    std::mt19937 random(20260316);
    for (int i = 0; i < kRounds; ++i) {
      {
        std::unique_lock lock(mutex);
        if (!reported.wait_for(lock, std::chrono::seconds(10), [&] { return seen >= 3u * i; })) return;
      }
      const std::string top = root.file("a" + std::to_string(i));
      MakeDir(top);
      Jitter(random);
      MakeDir(top + "/b");
      Jitter(random);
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
