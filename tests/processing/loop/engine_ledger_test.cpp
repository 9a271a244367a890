// Each message scanned once across restarts, renames, failures and a lost watched directory.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <map>

#include "engine_fixture.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ReadFile;
using test::WaitFor;

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class EngineLedgerTest : public EngineTest {
 protected:
  // Counts each path the engine handles, from now on, for the engine in hand.
  void countScans() {
    QObject::connect(&engine(), &Engine::messageProcessed,
                     [this](const std::string& path, const std::string&, const std::string&) { ++scans[path]; });
  }
  // Drops a last message and waits for it: whatever the watcher reported before it is handled by then.
  void settle() {
    const std::string sentinel = drop("sentinel-" + std::to_string(++sentinels) + ".msg", "ham");
    ASSERT_TRUE(WaitFor([&] { return scans.count(sentinel) && drained() && !engine().catchingUp(); }));
    scans.erase(sentinel);
  }

  std::map<std::string, int> scans;
  int sentinels = 0;
};

TEST_F(EngineLedgerTest, DeliveriesWhileStoppedOrCutOffAreCaughtUpAndNothingIsScannedTwice) {
  for (const bool cutOff : {false, true}) {
    SCOPED_TRACE(cutOff ? "engine dropped in the middle of a burst" : "stopped cleanly");
    scans.clear();
    std::filesystem::remove_all(inbox);
    std::filesystem::create_directories(inbox);
    restart().StartMonitor();
    countScans();
    const std::string spam = drop("before.msg", "SPAM before the stop");
    settle();
    std::vector<std::string> burst;
    for (int i = 0; i < 20 && cutOff; ++i) burst.push_back(drop("burst" + std::to_string(i) + ".msg", "ham"));
    if (cutOff) {
      ASSERT_TRUE(WaitFor([&] { return scans.size() >= 3; }));
      engine_.reset();  // no stop, no last heartbeat: as after kill -9
    } else {
      engine().StopMonitor();
    }

    std::vector<std::string> delivered = burst;
    std::filesystem::create_directories(home.path() + "/outside");
    for (int i = 0; i < 50; ++i) {
      const std::string name = "d" + std::to_string(i);
      switch (i % 3) {
        case 0:
          delivered.push_back(drop(name + ".msg", "ham"));
          break;
        case 1:
          std::filesystem::rename(home.write("outside/" + name + ".msg", "ham"), inbox + "/" + name + ".msg");
          delivered.push_back(inbox + "/" + name + ".msg");
          break;
        default:
          std::filesystem::rename(drop(name + ".tmp", "ham"), inbox + "/" + name + ".msg");
          delivered.push_back(inbox + "/" + name + ".msg");
      }
    }
    const std::map<std::string, int> beforeRestart = std::exchange(scans, {});
    restart().StartMonitor();
    countScans();
    ASSERT_TRUE(WaitFor([&] { return scans.size() + beforeRestart.size() >= delivered.size() + 1 && drained(); }));
    settle();
    for (const std::string& path : delivered)
      EXPECT_EQ(scans[path] + (beforeRestart.count(path) ? beforeRestart.at(path) : 0), 1) << path;
    EXPECT_EQ(scans.count(spam), 0u);
    EXPECT_EQ(Occurrences(ReadFile(spam), "X-Spam-Flag: YES"), 1u);
    engine().StopMonitor();
  }
}

TEST_F(EngineLedgerTest, RenamedDeliveriesAreScannedOnceAndTheMarkRenameIsNot) {
  settings.MonitorSubDirs = true;
  std::filesystem::create_directories(inbox + "/tmp");
  std::filesystem::create_directories(inbox + "/new");
  engine().StartMonitor();
  countScans();
  std::filesystem::rename(drop("x.tmp", "SPAM renamed in place"), inbox + "/x.msg");
  std::filesystem::rename(drop("tmp/m.msg", "SPAM moved from tmp"), inbox + "/new/m.msg");
  settle();
  EXPECT_EQ(scans, (std::map<std::string, int>{{inbox + "/x.msg", 1}, {inbox + "/new/m.msg", 1}}));
  for (const char* name : {"/x.msg", "/new/m.msg"})
    EXPECT_EQ(Occurrences(ReadFile(inbox + name), "X-Spam-Flag: YES"), 1u) << name;
}

TEST_F(EngineLedgerTest, AFailedScanIsRetriedAndSucceedsOnceTheClassifierWorksAgain) {
  const std::string down = home.write("classifier-down", "");
  settings.ExePath = test::WriteScript(home.path(), "flaky", "[ -e '" + down + "' ] && exit 70\n" + test::StandInClassifier());
  engine().retries().setPauses({std::chrono::milliseconds(50)});
  engine().StartMonitor();
  countScans();
  const std::string message = drop("late.msg", "SPAM while the classifier is down");
  ASSERT_TRUE(WaitFor([&] { return engine().counters().SkippedCount >= 2; }));
  EXPECT_EQ(Occurrences(ReadFile(message), "X-Spam-Flag"), 0u);
  std::filesystem::remove(down);
  ASSERT_TRUE(WaitFor([&] { return engine().counters().SpamCount == 1 && drained(); }));
  EXPECT_EQ(Occurrences(ReadFile(message), "X-Spam-Flag: YES"), 1u);
  EXPECT_TRUE(engine().retries().empty());
}

// Nothing listens on spamd's port while the message arrives; spamd then starts there and the
// waiting message is scanned by it without a restart.
TEST_F(EngineLedgerTest, AScanFailedWhileSpamdWasDownIsRetriedOnceSpamdIsBack) {
  const uint16_t port = test::FreeLocalPort();
  settings.SpamdHosts = "127.0.0.1:" + std::to_string(port);
  engine().retries().setPauses({std::chrono::milliseconds(50)});
  engine().StartMonitor();
  // A header block of its own: the stand-in spamd only puts its lines on top.
  const std::string message = drop("late.msg", "Subject: late\n\nSPAM while spamd is down");
  ASSERT_TRUE(WaitFor([&] { return engine().counters().SkippedCount >= 2; }));
  EXPECT_EQ(Occurrences(ReadFile(message), "X-Spam-Flag"), 0u);

  test::FakeSpamd spamd(test::FakeSpamd::SpamAnswer, port);
  ASSERT_TRUE(spamd.listening());
  ASSERT_TRUE(WaitFor([&] { return engine().counters().SpamCount == 1 && drained(); }));
  EXPECT_EQ(Occurrences(ReadFile(message), "X-Spam-Flag: YES"), 1u);
  EXPECT_TRUE(engine().retries().empty());
}

TEST_F(EngineLedgerTest, ActivityAndTotalsSinceInstallComeBackAfterARestart) {
  settings.MaxRecentLogItems = 2;
  engine().StartMonitor();
  countScans();
  for (const char* name : {"one.msg", "two.msg", "three.msg"}) {
    drop(name, "SPAM");
    ASSERT_TRUE(WaitFor([&] { return scans.count(inbox + "/" + name) && drained(); }));
  }
  engine().StopMonitor();
  Engine& again = restart();
  EXPECT_EQ(again.counters().ProcessedCount, 0);
  EXPECT_EQ(again.totals().ProcessedCount, 3);
  EXPECT_EQ(again.totals().SpamCount, 3);
  ASSERT_EQ(again.activity().rowCount(), 2);
  EXPECT_EQ(again.activity().index(0, 1).data().toString().toStdString(), inbox + "/three.msg");
  EXPECT_EQ(again.activity().index(1, 1).data().toString().toStdString(), inbox + "/two.msg");
  EXPECT_EQ(again.activity().index(0, 3).data().toString().toStdString(), "Spam message marked.");
}

TEST_F(EngineLedgerTest, AWatchedDirectoryDeletedAndMadeAgainIsWarnedAwaitedAndWatchedAgain) {
  engine().directoryGuard().setInterval(std::chrono::milliseconds(20));
  QSignalSpy warnings(&engine(), &Engine::warning);
  engine().StartMonitor();
  countScans();
  std::filesystem::remove_all(inbox);
  ASSERT_TRUE(WaitFor([&] { return engine().statusLine() == "File monitor is waiting for: " + inbox; }));
  ASSERT_GE(warnings.count(), 1);
  EXPECT_EQ(engine().led(), LedColour::Red);
  EXPECT_TRUE(engine().monitorActive());

  std::filesystem::create_directories(inbox);
  const std::string early = drop("early.msg", "ham");  // perhaps before the watch is back: caught up
  ASSERT_TRUE(WaitFor([&] { return engine().statusLine() == "File monitor is active on: " + inbox; }));
  const std::string late = drop("late.msg", "ham");
  ASSERT_TRUE(WaitFor([&] { return scans.count(early) && scans.count(late) && drained(); }));
  settle();
  EXPECT_EQ(scans, (std::map<std::string, int>{{early, 1}, {late, 1}}));
}

}  // namespace
}  // namespace norvane
