// Each message scanned once across restarts, renames, failures and a lost watched directory.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <array>
#include <filesystem>
#include <map>

#include "engine_fixture.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::Occurrences;
using test::ReadFile;
using test::WaitFor;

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
    ASSERT_TRUE(WaitFor([&] { return scans.count(sentinel) && drained() && !engine().book().catchingUp(); }));
    scans.erase(sentinel);
  }

  std::map<std::string, int> scans;
  int sentinels = 0;
};

using EngineLedgerLayoutTest = InEachLayout<EngineLedgerTest>;
NORVANE_IN_EACH_LAYOUT(EngineLedgerLayoutTest);

TEST_P(EngineLedgerLayoutTest, DeliveriesWhileStoppedOrCutOffAreCaughtUpAndNothingIsScannedTwice) {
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
          delivered.push_back(deliveryPath(name + ".msg"));
          std::filesystem::rename(home.write("outside/" + name + ".msg", "ham"), delivered.back());
          break;
        default:
          delivered.push_back(dropByRename(name + ".msg", "ham"));
      }
    }
    const std::map<std::string, int> beforeRestart = std::exchange(scans, {});
    restart().StartMonitor();
    countScans();
    ASSERT_TRUE(WaitFor([&] { return scans.size() + beforeRestart.size() >= delivered.size() + 1 && drained(); }));
    settle();
    for (const std::string& path : delivered)
      EXPECT_EQ(scans[path] + (beforeRestart.count(path) ? beforeRestart.at(path) : 0), 1) << path;
    const std::string marked = nowAt(spam, "SPAM before the stop");
    EXPECT_EQ(scans.count(spam) + scans.count(marked), 0u);
    EXPECT_EQ(Occurrences(ReadFile(marked), "X-Spam-Flag: YES"), 1u);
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

// One Maildir per user below a common root, with Maildir++ folders: every message that arrives in
// a new/ (written there, renamed from tmp/, moved in from elsewhere) is scanned once, also across
// a restart; the marked copy delivered beside it is not an arrival; tmp/, cur/ and dot names are
// never scanned or touched.
TEST_F(EngineLedgerTest, AMaildirTreeOfSeveralUsersHasEachNewMessageHandledOnce) {
  useLayout(kMaildirLayout);
  settings.MonitorSubDirs = true;
  const std::map<std::string, std::string> untouched = {
      {"ann/tmp/1765000001.M1P1.host", "SPAM still being written"},
      {"ann/cur/1765000002.M2P1.host,S=9:2,S", "SPAM seen"},
      {"bob/.Junk/cur/1765000003.M3P1.host:2,", "SPAM old junk"},
      {"bob/new/.hidden", "SPAM hidden"},
  };
  const auto lay = [&](const std::string& round) {
    for (const auto& [name, body] : untouched) {
      deliveryPath(name.substr(0, name.find('/')) + "/x");  // the user's Maildir
      home.write("inbox/" + name + round, body);
    }
  };
  lay("");
  engine().StartMonitor();
  countScans();
  std::map<std::string, std::string> delivered = {
      {drop("ann/1765000010.M10P2.host,S=24", "SPAM for ann, written"), "SPAM for ann, written"},
      {dropByRename("bob/1765000011.M11P2.host", "ham for bob"), "ham for bob"},
      {dropByRename("bob/.Junk/1765000012.M12P2.host,S=25,W=26", "SPAM for bob's junk"), "SPAM for bob's junk"},
      {deliveryPath("1765000013.M13P2.host"), "SPAM for the top, moved in"},
  };
  std::filesystem::rename(home.write("elsewhere/m", "SPAM for the top, moved in"), deliveryPath("1765000013.M13P2.host"));
  lay("-watched");
  settle();

  for (const auto& [path, body] : delivered) {
    EXPECT_EQ(scans[path], 1) << path;
    const std::string now = nowAt(path, body);
    if (body.starts_with("SPAM")) {
      EXPECT_NE(now, path) << "a marked Maildir message takes a new name";
      EXPECT_EQ(scans.count(now), 0u) << now;
      EXPECT_EQ(Occurrences(ReadFile(now), "X-Spam-Flag: YES"), 1u) << now;
      if (path.find(",S=") != std::string::npos) {
        EXPECT_NE(now.find(",S=" + std::to_string(ReadFile(now).size())), std::string::npos) << now;
      }
    } else {
      EXPECT_EQ(now, path);
    }
  }
  for (const auto& [name, body] : untouched) {
    for (const char* round : {"", "-watched"}) EXPECT_EQ(ReadFile(inbox + "/" + name + round), body) << name << round;
  }
  EXPECT_EQ(scans.size(), delivered.size());

  scans.clear();
  restart().StartMonitor();
  countScans();
  settle();
  EXPECT_TRUE(scans.empty());
}

TEST_P(EngineLedgerLayoutTest, AFailedScanIsRetriedAndSucceedsOnceTheClassifierWorksAgain) {
  const std::string down = home.write("classifier-down", "");
  settings.ExePath = test::WriteScript(home.path(), "flaky", "[ -e '" + down + "' ] && exit 70\n" + test::StandInClassifier());
  engine().book().retries().setPauses({std::chrono::milliseconds(50)});
  engine().StartMonitor();
  countScans();
  const std::string message = drop("late.msg", "SPAM while the classifier is down");
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SkippedCount >= 2; }));
  EXPECT_EQ(Occurrences(ReadFile(message), "X-Spam-Flag"), 0u);
  std::filesystem::remove(down);
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SpamCount == 1 && drained(); }));
  EXPECT_EQ(Occurrences(ReadFile(nowAt(message, "SPAM while")), "X-Spam-Flag: YES"), 1u);
  EXPECT_TRUE(engine().book().retries().empty());
}

// Nothing listens on spamd's port while the message arrives; spamd then starts there and the
// waiting message is scanned by it without a restart.
TEST_P(EngineLedgerLayoutTest, AScanFailedWhileSpamdWasDownIsRetriedOnceSpamdIsBack) {
  const uint16_t port = test::FreeLocalPort();
  settings.SpamdHosts = "127.0.0.1:" + std::to_string(port);
  engine().book().retries().setPauses({std::chrono::milliseconds(50)});
  engine().StartMonitor();
  // A header block of its own: the stand-in spamd only puts its lines on top.
  const std::string message = drop("late.msg", "Subject: late\n\nSPAM while spamd is down");
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SkippedCount >= 2; }));
  EXPECT_EQ(Occurrences(ReadFile(message), "X-Spam-Flag"), 0u);

  test::FakeSpamd spamd(test::FakeSpamd::SpamAnswer, port);
  ASSERT_TRUE(spamd.listening());
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SpamCount == 1 && drained(); }));
  EXPECT_EQ(Occurrences(ReadFile(nowAt(message, "SPAM while")), "X-Spam-Flag: YES"), 1u);
  EXPECT_TRUE(engine().book().retries().empty());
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
  EXPECT_EQ(again.faces().counters.ProcessedCount, 0);
  EXPECT_EQ(again.faces().totals.ProcessedCount, 3);
  EXPECT_EQ(again.faces().totals.SpamCount, 3);
  ASSERT_EQ(again.activity().rowCount(), 2);
  EXPECT_EQ(again.activity().index(0, 1).data().toString().toStdString(), inbox + "/three.msg");
  EXPECT_EQ(again.activity().index(1, 1).data().toString().toStdString(), inbox + "/two.msg");
  EXPECT_EQ(again.activity().index(0, 3).data().toString().toStdString(), "Spam message marked.");
}

// The totals that --stats and /metrics read count a message once, by what became of it, where the
// window's counters of the run count a vanished message's skip twice and a large one as ignored.
TEST_F(EngineLedgerTest, TheTotalsCountEachMessageOnceByItsOutcome) {
  const std::string working = settings.ExePath;
  const std::string failing = test::WriteScript(home.path(), "failing", "exit 70\n");
  const std::string large(101 * 1024, 'x');
  enum class Fate { Scanned, Vanished };
  const struct {
    const char* name;
    std::string body;
    TSpamAction spamAction;
    const std::string& classifier;
    Fate fate;
    std::array<int, 5> rise;  // processed, skipped, spam, not spam, ignored
  } cases[] = {
      {"spam", "SPAM", kMarkAction, working, Fate::Scanned, {1, 0, 1, 0, 0}},
      {"ham", "ham", kMarkAction, working, Fate::Scanned, {1, 0, 0, 1, 0}},
      {"spam left alone", "SPAM", kIgnoreAction, working, Fate::Scanned, {1, 0, 1, 0, 1}},
      {"gone before its turn", "ham", kMarkAction, working, Fate::Vanished, {1, 1, 0, 0, 0}},
      {"too large", large, kMarkAction, working, Fate::Scanned, {1, 1, 0, 0, 0}},
      {"classifier failed", "SPAM", kMarkAction, failing, Fate::Scanned, {1, 1, 0, 0, 0}},
  };
  const auto fields = [](const RunCounters& c) {
    return std::array<int, 5>{c.ProcessedCount, c.SkippedCount, c.SpamCount, c.NonSpamCount, c.IgnoredCount};
  };
  settings.CatchUp = false;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.SpamAction = c.spamAction;
    settings.ExePath = c.classifier;
    const std::array<int, 5> before = fields(restart().faces().totals);
    const std::string message = drop("m" + std::to_string(++n) + ".msg", c.body);
    engine().QueueMessage(message);
    if (c.fate == Fate::Vanished) std::filesystem::remove(message);
    engine().StartMonitor();
    ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));
    engine().StopMonitor();
    const std::array<int, 5> after = fields(restart().faces().totals);  // as the ledger keeps them
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i] - before[i], c.rise[i]) << "field " << i;
  }
}

TEST_P(EngineLedgerLayoutTest, AWatchedDirectoryDeletedAndMadeAgainIsWarnedAwaitedAndWatchedAgain) {
  engine().directoryGuard().setInterval(std::chrono::milliseconds(20));
  QSignalSpy warnings(&engine(), &Engine::warning);
  engine().StartMonitor();
  countScans();
  std::filesystem::remove_all(inbox);
  ASSERT_TRUE(WaitFor([&] { return engine().faces().statusLine == "File monitor is waiting for: " + inbox; }));
  ASSERT_GE(warnings.count(), 1);
  EXPECT_EQ(engine().faces().led, LedColour::Red);
  EXPECT_TRUE(engine().monitorActive());

  std::filesystem::create_directories(inbox);
  const std::string early = drop("early.msg", "ham");  // perhaps before the watch is back: caught up
  ASSERT_TRUE(WaitFor([&] { return engine().faces().statusLine == "File monitor is active on: " + inbox; }));
  const std::string late = drop("late.msg", "ham");
  ASSERT_TRUE(WaitFor([&] { return scans.count(early) && scans.count(late) && drained(); }));
  settle();
  EXPECT_EQ(scans, (std::map<std::string, int>{{early, 1}, {late, 1}}));
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// A client renames the folder while one of its messages is scanned: the action still acts on that
// message in the renamed folder, and its marked copy is known as Norvane's own, then and after a
// restart.
TEST_P(EngineLedgerLayoutTest, AFolderRenamedDuringAScanGetsNoSecondVerdictBlock) {
  settings.MonitorSubDirs = true;
  const std::string gate = home.file("gate");
  settings.ExePath = test::WriteScript(
      home.path(), "gated", test::StandInClassifier("9.0", "while [ ! -e " + gate + " ]; do sleep 0.01; done"));
  engine().StartMonitor();
  countScans();
  const std::string message = drop("folder/x.msg", "SPAM in a folder");
  ASSERT_TRUE(WaitFor([&] { return engine().scansInFlight() == 1; }));
  std::filesystem::rename(inbox + "/folder", inbox + "/renamed");
  home.write("gate", "");
  const std::string renamed = inbox + "/renamed" + message.substr((inbox + "/folder").size());
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SpamCount == 1; }));
  settle();
  const auto marks = [&] { return Occurrences(ReadFile(nowAt(renamed, "SPAM in a folder")), "X-Spam-Flag: YES"); };
  EXPECT_EQ(marks(), 1u);
  EXPECT_EQ(engine().faces().counters.SpamCount, 1);

  scans.clear();
  restart().StartMonitor();
  countScans();
  settle();
  EXPECT_TRUE(scans.empty());
  EXPECT_EQ(marks(), 1u);
}

}  // namespace
}  // namespace norvane
