// Each message scanned once across restarts, renames, failures and a lost watched directory.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "engine_fixture.h"
#include "processing/book/catch_up_start.h"
#include "processing/cleanup/leftover_names.h"
#include "processing/ledger/sqlite_db.h"
#include "store/mailbox_of.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::Occurrences;
using test::ReadFile;
using test::WaitFor;
using engine_fixture::DirectoryOf;

// What a run killed inside an action left under hidden names, as the next start finds it: a message
// set aside before its copy was placed, and a marked copy that never took its message's place.
struct KilledActionLeft {
  std::string setAside;  // the message's path
  std::string inPlace;
  std::string dir;
};

class EngineLedgerTest : public EngineTest {
 protected:
  KilledActionLeft leaveWhatAKilledActionLeft() {
    const OwnMark mark(home.file("norvane.key"));
    KilledActionLeft left;
    left.setAside = deliveryPath("m1.msg");
    left.dir = DirectoryOf(left.setAside);
    home.write(relative(left.dir + "/.m1.msg.norvane-00112233aabbccdd"), "Subject: a\n\nSPAM set aside\n");
    left.inPlace = drop("m2.msg", "Subject: b\n\nSPAM still in place\n");
    const std::string copy = home.write("work/copy", "X-Spam-Flag: YES\nSubject: b\n\nSPAM still in place\n");
    EXPECT_TRUE(mark.stamp(copy, nullptr));
    std::filesystem::rename(copy, left.dir + "/.m2.msg.norvane-44556677eeff0011");
    return left;
  }

  // Counts each path the engine handles, from now on, for the engine in hand.
  void countScans() {
    QObject::connect(&engine(), &Engine::messageProcessed,
                     [this](const std::string& path, const std::string&, const std::string&) { ++scans[path]; });
  }
  // Drops a last message and waits for it: whatever the watcher reported before it is handled by then.
  void settle() {
    // The number keeps rising over the whole test, so that no sentinel takes the name of an
    // earlier one that still lies in the inbox.
    const std::string sentinel = drop("sentinel-" + std::to_string(++sentinels) + ".msg", "ham");
    // Waits for the sentinel's own scan, so countScans() must have been called for this engine. An
    // empty queue is not enough, since a walk may still be about to hand messages over.
    ASSERT_TRUE(WaitFor([&] { return scans.count(sentinel) && drained() && !engine().book().catchingUp(); }));
    // Taken out again so that tests can compare scans as a whole with what they delivered.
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
    // Empties the inbox between the rounds but keeps the ledger, which lies elsewhere in the home.
    // For Maildirs the new/, cur/ and tmp/ go as well; the first drop makes them again.
    std::filesystem::remove_all(inbox);
    std::filesystem::create_directories(inbox);
    restart().StartMonitor();
    countScans();
    const std::string spam = drop("before.msg", "SPAM before the stop");
    settle();
    std::vector<std::string> burst;
    for (int i = 0; i < 20 && cutOff; ++i) burst.push_back(drop("burst" + std::to_string(i) + ".msg", "ham"));
    if (cutOff) {
      // before.msg is still in scans, so three entries mean that at least two of the burst are
      // done, and the cut usually comes with others of the twenty still waiting.
      ASSERT_TRUE(WaitFor([&] { return scans.size() >= 3; }));
      engine_.reset();  // no stop, no last heartbeat: as after kill -9
    } else {
      engine().StopMonitor();
    }

    std::vector<std::string> delivered = burst;
    std::filesystem::create_directories(home.path() + "/outside");
    for (int i = 0; i < 50; ++i) {
      const std::string name = "d" + std::to_string(i);
      // Takes turns between three ways of delivery: written in place, renamed in from outside the
      // watched inbox, and renamed from a temporary name beside it or in tmp/.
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
    // Keeps the counts of the first engine and empties scans for the second. A burst message may
    // have been scanned by either of them.
    const std::map<std::string, int> beforeRestart = std::exchange(scans, {});
    restart().StartMonitor();
    countScans();
    // The one added is before.msg, which is in beforeRestart but not in delivered. After a clean
    // stop that makes 50 new scans plus 1; after the cut the two engines together must reach 71
    // paths.
    ASSERT_TRUE(WaitFor([&] { return scans.size() + beforeRestart.size() >= delivered.size() + 1 && drained(); }));
    // The wait above ends as soon as each message was seen once; settling gives a second scan the
    // time to show up.
    settle();
    // Asking with scans[path] adds a zero entry for a path that the first engine scanned. The
    // checks after the loop are not affected, as they look for the spam message, which is not in
    // delivered.
    for (const std::string& path : delivered)
      EXPECT_EQ(scans[path] + (beforeRestart.count(path) ? beforeRestart.at(path) : 0), 1) << path;
    const std::string marked = nowAt(spam, "SPAM before the stop");
    // Neither the name it was delivered under nor the one it has since marking may be scanned by
    // the second engine. With message files the two are the same.
    EXPECT_EQ(scans.count(spam) + scans.count(marked), 0u);
    EXPECT_EQ(Occurrences(ReadFile(marked), "X-Spam-Flag: YES"), 1u);
    engine().StopMonitor();
  }
}

// One delivery to several recipients as one inode with a link in each mailbox: each link is its
// recipient's message, with its own verdict and action; a link that reappears in the same
// mailbox (a client's rename) is still the message handled there.
TEST_P(EngineLedgerLayoutTest, EveryLinkOfOneDeliveryInAnotherMailboxIsItsOwnMessage) {
  settings.MonitorSubDirs = true;
  for (const TSpamAction action : {kMarkAction, kDeleteAction, kMoveAction}) {
    SCOPED_TRACE(action);
    scans.clear();
    std::filesystem::remove_all(inbox);
    std::filesystem::create_directories(inbox);
    std::filesystem::remove_all(home.file("junk"));
    std::filesystem::create_directories(home.file("junk"));
    settings.MoveDir = home.file("junk");
    settings.SpamAction = action;
    std::vector<std::string> links;
    for (const char* user : {"ann", "bob", "cid"}) {
      links.push_back(deliveryPath(std::string(user) + "/m1.msg"));
      std::filesystem::create_directories(DirectoryOf(links.back()));
    }
    home.write("staged/m1", "SPAM for three");
    for (const std::string& link : links) std::filesystem::create_hard_link(home.file("staged/m1"), link);
    std::filesystem::remove(home.file("staged/m1"));
    restart().StartMonitor();
    countScans();
    for (const std::string& link : links) engine().QueueMessage(link);
    settle();
    for (const std::string& link : links) EXPECT_EQ(scans[link], 1) << link;
    for (const std::string& link : links) {
      const std::string now = nowAt(link, "SPAM for three");
      if (action == kMarkAction)
        EXPECT_EQ(Occurrences(ReadFile(now), "X-Spam-Flag: YES"), 1u) << link;
      else
        EXPECT_EQ(now, "") << link;
    }
    if (action == kMoveAction) {
      EXPECT_EQ(moved().size(), links.size());
    }
    engine().StopMonitor();
  }

  // A ham seen by one recipient and renamed in that mailbox is not scanned again; a link of it
  // that arrives in another mailbox is.
  settings.SpamAction = kMarkAction;
  scans.clear();
  std::filesystem::create_directories(DirectoryOf(deliveryPath("bob/h.msg")));
  const std::string ham = drop("ann/h.msg", "ham for two");
  restart().StartMonitor();
  countScans();
  engine().QueueMessage(ham);
  settle();
  const std::string renamed = maildir() ? DirectoryOf(DirectoryOf(ham)) + "/cur/h.msg:2,S" : DirectoryOf(ham) + "/h2.msg";
  std::filesystem::create_directories(DirectoryOf(renamed));
  std::filesystem::rename(ham, renamed);
  const std::string other = deliveryPath("bob/h.msg");
  std::filesystem::create_hard_link(renamed, other);
  engine().QueueMessage(renamed);
  engine().QueueMessage(other);
  settle();
  EXPECT_EQ(scans, (std::map<std::string, int>{{ham, 1}, {other, 1}}));
}

// The files below the inbox that hold body (Norvane's hidden names left out).
std::vector<std::string> Holding(const std::string& inbox, const std::string& body) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(inbox)) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.') &&
        ReadFile(entry.path()).find(body) != std::string::npos)
      found.push_back(entry.path());
  }
  return found;
}

// The ledger lost, behind, damaged or misled while Norvane was stopped: Norvane starts, every spam
// is marked or moved exactly once (also one a user moves to another watched folder afterwards),
// and every message delivered meanwhile is scanned.
TEST_P(EngineLedgerLayoutTest, WhateverBefallsTheLedgerEverySpamIsHandledOnceAndNoneIsLeftUnscanned) {
  settings.MonitorSubDirs = true;
  const std::string db = home.file("norvane.db");
  const std::string backup = home.file("backup.db");
  const std::string behind = home.file("behind.db");
  const auto removeLedger = [&] {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  };
  const auto restore = [&](const std::string& copy) {
    removeLedger();
    std::filesystem::copy_file(copy, db);
  };
  const auto overwrite = [&](off_t at, const std::string& bytes) {
    std::fstream out(db, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(at);
    out << bytes;
  };
  const std::int64_t dayNs = 86400LL * 1'000'000'000;
  const struct {
    const char* what;
    std::function<void()> befall;
  } faults[] = {
      {"deleted", removeLedger},
      {"truncated", [&] { std::filesystem::resize_file(db, 1000); }},
      {"a text file", [&] { test::WriteBytes(db, "notes of the administrator\n"); }},
      {"of a newer schema", [&] { SqliteDb(db).exec("PRAGMA user_version = 99"); }},
      {"with corrupt pages", [&] { overwrite(4096, std::string(8192, '\x5a')); }},
      {"with its WAL lost", [&] { restore(behind); }},
      {"restored from a backup", [&] { restore(backup); }},
      {"with its rows pruned", [&] {
         settings.HistoryDays = 1;
         clock.set(clock.now().addDays(3));
       }},
      {"with its heartbeat a day ahead", [&] {
         Ledger ledger(db);
         ledger.setHeartbeatNs(WallClockNs() + dayNs);
         WriteHeartbeatFile(home.file("norvane.state"), WallClockNs() + dayNs);
       }},
  };
  const QDateTime start = clock.now();
  for (const TSpamAction action : {kMarkAction, kMoveAction}) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(fault.what) + (action == kMarkAction ? ", Mark" : ", Move"));
      engine_.reset();
      removeLedger();
      std::filesystem::remove(home.file("norvane.state"));
      std::filesystem::remove_all(inbox);
      useLayout(settings.StoreLayout);
      settings.SpamAction = action;
      settings.MoveDir = inbox + "/junk";
      std::filesystem::create_directories(settings.MoveDir);
      settings.HistoryDays = 0;
      clock.set(start);
      scans.clear();

      restart().StartMonitor();  // the ledger's first start
      engine_.reset();
      std::filesystem::copy_file(db, backup, std::filesystem::copy_options::overwrite_existing);
      restart().StartMonitor();
      countScans();
      std::vector<std::string> spam;
      for (int i = 0; i < 3; ++i) {
        spam.push_back("SPAM before " + std::to_string(i));
        drop("a" + std::to_string(i) + ".msg", spam.back());
      }
      drop("ham-before.msg", "ham before");
      settle();
      // What the main file holds while the rest is still in the WAL.
      std::filesystem::copy_file(db, behind, std::filesystem::copy_options::overwrite_existing);
      engine().StopMonitor();
      engine_.reset();

      fault.befall();
      std::vector<std::string> whileStopped;
      for (int i = 0; i < 3; ++i) {
        spam.push_back("SPAM while stopped " + std::to_string(i));
        whileStopped.push_back(drop("b" + std::to_string(i) + ".msg", spam.back()));
      }
      whileStopped.push_back(drop("ham-while.msg", "ham while stopped"));

      scans.clear();
      restart().StartMonitor();
      ASSERT_TRUE(engine().monitorActive());
      countScans();
      // A user files a handled spam away in another watched folder.
      const std::vector<std::string> filed = Holding(inbox, spam.front());
      ASSERT_EQ(filed.size(), 1u);
      const std::string archive = deliveryPath("archive/filed.msg");
      std::filesystem::create_directories(DirectoryOf(archive));
      std::filesystem::rename(filed.front(), archive);
      settle();

      for (const std::string& path : whileStopped) EXPECT_EQ(scans.count(path), 1u) << path;
      for (const std::string& body : spam) {
        const std::vector<std::string> holding = Holding(inbox, body);
        ASSERT_EQ(holding.size(), 1u) << body;
        const std::string text = ReadFile(holding.front());
        EXPECT_EQ(Occurrences(text, "X-Spam-Flag: YES"), 1u) << holding.front();
        EXPECT_EQ(Occurrences(text, "X-Norvane-Marked: "), 1u) << holding.front();
        if (action == kMoveAction && body != spam.front()) {
          EXPECT_EQ(DirectoryOf(holding.front()), maildir() ? settings.MoveDir + "/new" : settings.MoveDir);
        }
      }
    }
  }
}

// The next start resolves it: the message set aside is back and handled, the marked copy is gone,
// and no hidden name is left.
TEST_P(EngineLedgerLayoutTest, TheNextStartResolvesWhatAKilledActionLeft) {
  engine().StartMonitor();
  engine().StopMonitor();
  engine_.reset();
  const KilledActionLeft left = leaveWhatAKilledActionLeft();

  restart().StartMonitor();
  countScans();
  settle();
  EXPECT_EQ(scans, (std::map<std::string, int>{{left.setAside, 1}, {left.inPlace, 1}}));
  for (const char* body : {"SPAM set aside", "SPAM still in place"}) {
    const std::vector<std::string> holding = Holding(inbox, body);
    ASSERT_EQ(holding.size(), 1u) << body;
    EXPECT_EQ(Occurrences(ReadFile(holding.front()), "X-Norvane-Marked: "), 1u) << body;
  }
  for (const std::string& name : test::ListDir(left.dir)) EXPECT_FALSE(HiddenNameFor(name)) << name;
}

// The clean-up is about Norvane's own actions, not about mail: it runs without CatchUp too and
// scans nothing of the mail delivered meanwhile. The message it gives its name back was in hand
// when the run was killed: that rename is an arrival the watcher sees.
TEST_P(EngineLedgerLayoutTest, WithoutCatchUpTheNextStartStillResolvesWhatAKilledActionLeftAndScansNothing) {
  settings.CatchUp = false;
  engine().StartMonitor();
  engine().StopMonitor();
  engine_.reset();
  const KilledActionLeft left = leaveWhatAKilledActionLeft();
  const std::string whileStopped = drop("late.msg", "SPAM delivered while stopped");

  restart().StartMonitor();
  countScans();
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> names = test::ListDir(left.dir);
    return !engine().book().catchingUp() && std::none_of(names.begin(), names.end(), [](const std::string& name) {
      return HiddenNameFor(name).has_value();
    });
  }));
  settle();
  EXPECT_EQ(scans, (std::map<std::string, int>{{left.setAside, 1}}));
  EXPECT_EQ(ReadFile(left.inPlace), "Subject: b\n\nSPAM still in place\n");
  EXPECT_EQ(ReadFile(whileStopped), "SPAM delivered while stopped");
}

// A run killed between naming its copy in tmp/ and delivering it into new/ leaves the copy there;
// the next start removes it, as the ledger's claim names it and its message still stands, and
// scans that message again: the claim no longer holds it. What others write in tmp/ is never touched.
TEST_F(EngineLedgerTest, TheNextStartRemovesTheCopyAKilledDeliveryLeftInTmp) {
  useLayout(kMaildirLayout);
  settings.CatchUp = false;  // the clean-up runs whatever it says
  engine().StartMonitor();
  engine().StopMonitor();
  engine_.reset();
  const std::string message = drop("m", "Subject: a\n\nSPAM\n");
  const std::string copy = home.write("inbox/tmp/1767000000.M9P9.host", "X-Spam-Flag: YES\nSubject: a\n\nSPAM\n");
  const std::string others = home.write("inbox/tmp/1767000000.M8P8.host", "Dovecot's, still being written");
  {
    LedgerEntry claim;
    claim.handled = *IdentityOf(message);
    claim.left = IdentityOf(copy);
    claim.path = message;
    claim.mailbox = MailboxOf(message);
    claim.verdict = LedgerVerdict::Spam;
    Ledger(LedgerFile(paths)).claim(claim, TotalsOf(LedgerVerdict::Spam, false));
  }

  restart().StartMonitor();
  ASSERT_TRUE(WaitFor([&] { return !engine().book().catchingUp() && !test::FileExists(copy); }));
  EXPECT_EQ(ReadFile(others), "Dovecot's, still being written");
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SpamCount == 1 && drained(); }));
  const std::vector<std::string> holding = Holding(inbox, "SPAM");
  ASSERT_EQ(holding.size(), 1u);
  EXPECT_EQ(Occurrences(ReadFile(holding.front()), "X-Norvane-Marked: "), 1u);
  EXPECT_EQ(engine().book().storedTotals().SpamCount, 1) << "the claim's count went with it";
}

TEST_F(EngineLedgerTest, RenamedDeliveriesAreScannedOnceAndTheMarkRenameIsNot) {
  settings.MonitorSubDirs = true;
  std::filesystem::create_directories(inbox + "/tmp");
  std::filesystem::create_directories(inbox + "/new");
  engine().StartMonitor();
  countScans();
  // x.tmp does not have the message suffix, so it becomes a message through the rename alone.
  std::filesystem::rename(drop("x.tmp", "SPAM renamed in place"), inbox + "/x.msg");
  std::filesystem::rename(drop("tmp/m.msg", "SPAM moved from tmp"), inbox + "/new/m.msg");
  settle();
  // Compares the whole map: a scan of tmp/m.msg, or one set off by the marking, would show as an
  // extra path or a higher count.
  EXPECT_EQ(scans, (std::map<std::string, int>{{inbox + "/x.msg", 1}, {inbox + "/new/m.msg", 1}}));
  for (const char* name : {"/x.msg", "/new/m.msg"})
    EXPECT_EQ(Occurrences(ReadFile(inbox + name), "X-Spam-Flag: YES"), 1u) << name;
}

// One Maildir per user below a common root, with Maildir++ folders: every message that arrives in
// a new/ (written there, renamed from tmp/, moved in from elsewhere) is scanned once, also across
// a restart; the marked copy delivered beside it is not an arrival; tmp/, cur/ and dot names are
// never scanned or touched.
TEST_F(EngineLedgerTest, AMaildirTreeOfSeveralUsersHasEachNewMessageHandledOnce) {
  // Has to come before the first engine(), which is built from these settings.
  useLayout(kMaildirLayout);
  settings.MonitorSubDirs = true;
  // All of these bodies start with SPAM like those of the messages that get marked, so if one were
  // handled by mistake, its changed content would give it away.
  const std::map<std::string, std::string> untouched = {
      {"ann/tmp/1765000001.M1P1.host", "SPAM still being written"},
      {"ann/cur/1765000002.M2P1.host,S=9:2,S", "SPAM seen"},
      {"bob/.Junk/cur/1765000003.M3P1.host:2,", "SPAM old junk"},
      {"bob/new/.hidden", "SPAM hidden"},
  };
  // Called twice: before the start, where the catch-up could come across the files, and with
  // another ending while the watch is on.
  const auto lay = [&](const std::string& round) {
    for (const auto& [name, body] : untouched) {
      // Called for the directories it makes; nothing is written to the path it returns. For
      // "ann/tmp/..." it makes the Maildir inbox/ann.
      deliveryPath(name.substr(0, name.find('/')) + "/x");  // the user's Maildir
      home.write("inbox/" + name + round, body);
    }
  };
  lay("");
  engine().StartMonitor();
  countScans();
  // Building the map delivers the first three messages. The fourth entry just names the path to
  // which the message is moved further down.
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
    // Finds the message by its body, as marking may have changed its name within new/.
    const std::string now = nowAt(path, body);
    if (body.starts_with("SPAM")) {
      EXPECT_NE(now, path) << "a marked Maildir message takes a new name";
      EXPECT_EQ(scans.count(now), 0u) << now;
      EXPECT_EQ(Occurrences(ReadFile(now), "X-Spam-Flag: YES"), 1u) << now;
      // Marking makes the file longer, so a name that carries its size must now give the new one
      // and not the S=24 or S=25 it arrived with.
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
  // Matches in number as well, so there was no scan of any path beyond the four delivered.
  EXPECT_EQ(scans.size(), delivered.size());

  // The messages still lie in new/, the marked ones under new names, and the catch-up sees them
  // again after the restart. Nothing may be scanned, so the ledger must know the marked files too.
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
  // Each failed scan raises the skipped count of the run, so 2 means that the message was retried
  // at least once and failed again.
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SkippedCount >= 2; }));
  EXPECT_EQ(Occurrences(ReadFile(message), "X-Spam-Flag"), 0u);
  std::filesystem::remove(down);
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SpamCount == 1 && drained(); }));
  // For Maildirs the marked message has a new name, so it is looked up by its body.
  EXPECT_EQ(Occurrences(ReadFile(nowAt(message, "SPAM while")), "X-Spam-Flag: YES"), 1u);
  EXPECT_TRUE(engine().book().retries().empty());
}

// The ledger keeps whose mail a message was whatever its scan came to: a failure counts for the
// user until the retry's verdict takes its row; nobody's message counts for nobody.
TEST_F(EngineLedgerTest, AUsersFailedScanAndItsRetryAreKeptAsTheirs) {
  const std::string down = home.write("classifier-down", "");
  settings.ExePath = test::WriteScript(home.path(), "flaky", "[ -e '" + down + "' ] && exit 70\n" + test::StandInClassifier());
  settings.MonitorSubDirs = true;
  settings.UserFromPath = inbox + "/%u";
  engine().book().retries().setPauses({std::chrono::hours(1)});
  engine().StartMonitor();
  drop("ann/late.msg", "SPAM while the classifier is down");
  drop("stray.msg", "ham of nobody's");
  // The start's catch-up may report an arrival the watcher reported too: one scan each all the same.
  ASSERT_TRUE(WaitFor([&] {
    return engine().faces().counters.SkippedCount >= 2 && drained() && !engine().book().catchingUp();
  }));
  EXPECT_EQ(engine().faces().counters.SkippedCount, 2);
  const auto users = [&] { return engine().book().ledger().users(0, std::numeric_limits<std::int64_t>::max()); };
  ASSERT_EQ(users().size(), 1u);
  EXPECT_EQ(users()[0].user, "ann");
  EXPECT_EQ(users()[0].counts, (VerdictCounts{.failed = 1}));
  // The failures' log lines: empty From, To and Subject, then the user or nobody.
  const std::string log = ReadFile(settings.LogFile);
  EXPECT_EQ(Occurrences(log, "\t\t\t\tann\r\n"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "\t\t\t\t\r\n"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "\t\t\t\t\r\n") + Occurrences(log, "\t\t\t\tann\r\n"),
            engine().faces().counters.SkippedCount)
      << "every failure's line ends in its user or nobody: " << log;

  std::filesystem::remove(down);
  engine().book().retries().setPauses({std::chrono::milliseconds(10)});
  drop("ann/next.msg", "ham for ann");
  ASSERT_TRUE(WaitFor([&] { return users().size() == 1 && users()[0].counts.total() == 2 && users()[0].counts.failed == 0; }));
  EXPECT_EQ(users()[0].counts, (VerdictCounts{.spam = 1, .ham = 1}));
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
  // Two skips show that a retry also found nobody listening, so the success below comes from a
  // later one.
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SkippedCount >= 2; }));
  EXPECT_EQ(Occurrences(ReadFile(message), "X-Spam-Flag"), 0u);

  test::FakeSpamd spamd(test::FakeSpamd::SpamAnswer, port);
  ASSERT_TRUE(spamd.listening());
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.SpamCount == 1 && drained(); }));
  EXPECT_EQ(Occurrences(ReadFile(nowAt(message, "SPAM while")), "X-Spam-Flag: YES"), 1u);
  EXPECT_TRUE(engine().book().retries().empty());
}

TEST_F(EngineLedgerTest, ActivityAndTotalsSinceInstallComeBackAfterARestart) {
  // Smaller than the number of messages, to show that the activity is cut to the newest two while
  // the totals still count three.
  settings.MaxRecentLogItems = 2;
  engine().StartMonitor();
  countScans();
  for (const char* name : {"one.msg", "two.msg", "three.msg"}) {
    drop(name, "SPAM");
    // Waiting for each message in turn fixes the order in which they are handled, which the rows
    // below depend on.
    ASSERT_TRUE(WaitFor([&] { return scans.count(inbox + "/" + name) && drained(); }));
  }
  engine().StopMonitor();
  Engine& again = restart();
  // The counters of the run start again at 0 with the new engine; the totals come from the ledger.
  EXPECT_EQ(again.faces().counters.ProcessedCount, 0);
  EXPECT_EQ(again.faces().totals.ProcessedCount, 3);
  EXPECT_EQ(again.faces().totals.SpamCount, 3);
  ASSERT_EQ(again.activity().rowCount(), 2);
  // The newest message is in row 0. Column 1 holds the path and column 3 the result.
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
    std::array<std::int64_t, 5> rise;  // processed, skipped, spam, not spam, ignored
  } cases[] = {
      {"spam", "SPAM", kMarkAction, working, Fate::Scanned, {1, 0, 1, 0, 0}},
      {"ham", "ham", kMarkAction, working, Fate::Scanned, {1, 0, 0, 1, 0}},
      {"spam left alone", "SPAM", kIgnoreAction, working, Fate::Scanned, {1, 0, 1, 0, 1}},
      {"gone before its turn", "ham", kMarkAction, working, Fate::Vanished, {1, 1, 0, 0, 0}},
      {"too large", large, kMarkAction, working, Fate::Scanned, {1, 1, 0, 0, 0}},
      {"classifier failed", "SPAM", kMarkAction, failing, Fate::Scanned, {1, 1, 0, 0, 0}},
  };
  const auto fields = [](const RunCounters& c) {
    return std::array<std::int64_t, 5>{c.ProcessedCount, c.SkippedCount, c.SpamCount, c.NonSpamCount, c.IgnoredCount};
  };
  settings.CatchUp = false;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.SpamAction = c.spamAction;
    settings.ExePath = c.classifier;
    const auto before = fields(restart().faces().totals);
    const std::string message = drop("m" + std::to_string(++n) + ".msg", c.body);
    engine().QueueMessage(message);
    if (c.fate == Fate::Vanished) std::filesystem::remove(message);
    engine().StartMonitor();
    ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));
    engine().StopMonitor();
    const auto after = fields(restart().faces().totals);  // as the ledger keeps them
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i] - before[i], c.rise[i]) << "field " << i;
  }
}

TEST_P(EngineLedgerLayoutTest, AWatchedDirectoryDeletedAndMadeAgainIsWarnedAwaitedAndWatchedAgain) {
  // A short interval, so that the loss and the return of the directory are noticed quickly.
  engine().directoryGuard().setInterval(std::chrono::milliseconds(20));
  QSignalSpy warnings(&engine(), &Engine::warning);
  engine().StartMonitor();
  countScans();
  std::filesystem::remove_all(inbox);
  ASSERT_TRUE(WaitFor([&] { return engine().faces().statusLine == "File monitor is waiting for: " + inbox; }));
  ASSERT_GE(warnings.count(), 1);
  EXPECT_EQ(engine().faces().led, LedColour::Red);
  // Waiting for the directory still counts as monitoring: the light is red, but the monitor has
  // not been stopped.
  EXPECT_TRUE(engine().monitorActive());

  std::filesystem::create_directories(inbox);
  const std::string early = drop("early.msg", "ham");  // perhaps before the watch is back: caught up
  ASSERT_TRUE(WaitFor([&] { return engine().faces().statusLine == "File monitor is active on: " + inbox; }));
  const std::string late = drop("late.msg", "ham");
  ASSERT_TRUE(WaitFor([&] { return scans.count(early) && scans.count(late) && drained(); }));
  settle();
  // Once each, whether the walk, the new watch or both came across a message.
  EXPECT_EQ(scans, (std::map<std::string, int>{{early, 1}, {late, 1}}));
}

// A Maildir that mail arrives in but that cannot be used is named in a warning once; once it is
// whole, what its new/ holds by then is scanned.
TEST_F(EngineLedgerTest, AMaildirNorvaneCannotUseIsNamedOnceAndScannedOnceItIsWhole) {
  useLayout(kMaildirLayout);
  settings.MonitorSubDirs = true;
  settings.CatchUp = false;  // only the watcher and the second look
  engine().unusableMaildirs().setInterval(std::chrono::milliseconds(20));
  QSignalSpy warnings(&engine(), &Engine::warning);
  engine().StartMonitor();
  countScans();
  const struct {
    const char* user;
    const char* problem;
    std::function<void(const std::string&)> spoil, mend;  // on the user's Maildir
  } cases[] = {
      {"tmpfile", "tmp/ is no directory",
       [&](const std::string& m) {
         std::filesystem::create_directories(m + "/cur");
         home.write(relative(m + "/tmp"), "a file");
       },
       [](const std::string& m) {
         std::filesystem::remove(m + "/tmp");
         std::filesystem::create_directory(m + "/tmp");
       }},
      {"nocur", "cur/ is missing", [](const std::string& m) { std::filesystem::create_directories(m + "/tmp"); },
       [](const std::string& m) { std::filesystem::create_directory(m + "/cur"); }},
      {"newfirst", "cur/ is missing", [](const std::string&) {},
       [](const std::string& m) {
         std::filesystem::create_directory(m + "/cur");
         std::filesystem::create_directory(m + "/tmp");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    const std::string maildir = inbox + "/" + c.user;
    std::filesystem::create_directories(maildir + "/new");
    c.spoil(maildir);
    const int before = warnings.count();
    const std::vector<std::string> arrived = {home.write(relative(maildir + "/new/1.host"), "SPAM one"),
                                              home.write(relative(maildir + "/new/2.host"), "SPAM two")};
    ASSERT_TRUE(WaitFor([&] { return warnings.count() > before; }));
    EXPECT_EQ(warnings.last().at(0).value<std::string>(),
              "\"" + maildir + "\" is no Maildir Norvane can use (" + c.problem +
                  "): what arrives in its new/ is scanned once it is one.");
    settle();
    EXPECT_EQ(warnings.count(), before + 1) << "once";
    EXPECT_TRUE(scans.empty());
    c.mend(maildir);
    ASSERT_TRUE(WaitFor([&] { return scans.size() == arrived.size() && drained(); }));
    for (const std::string& path : arrived) EXPECT_EQ(scans[path], 1) << path;
    scans.clear();
  }

  // new/ a link: nothing is followed, the Maildir is named.
  const std::string linked = inbox + "/linked";
  for (const char* sub : {"/cur", "/tmp"}) std::filesystem::create_directories(linked + sub);
  std::filesystem::create_directories(home.file("elsewhere"));
  const int before = warnings.count();
  std::filesystem::create_directory_symlink(home.file("elsewhere"), linked + "/new");
  ASSERT_TRUE(WaitFor([&] { return warnings.count() > before; }));
  EXPECT_NE(warnings.last().at(0).value<std::string>().find("\"" + linked + "\" is no Maildir Norvane can use (new/ is a link)"),
            std::string::npos);
}

// Deleted and made again at once, often with the same inode number: the old watch ended with the
// old directory, so the new one is watched again and what arrived meanwhile is caught up.
TEST_P(EngineLedgerLayoutTest, AWatchedDirectoryDeletedAndMadeAgainAtOnceIsWatchedAgain) {
  engine().directoryGuard().setInterval(std::chrono::milliseconds(20));
  engine().StartMonitor();
  countScans();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove_all(inbox);
    std::filesystem::create_directories(inbox);
    useLayout(settings.StoreLayout);
    const std::string early = drop("early" + std::to_string(round) + ".msg", "ham");
    ASSERT_TRUE(WaitFor([&] { return scans.count(early) == 1 && drained(); })) << engine().faces().statusLine;
    const std::string late = drop("late" + std::to_string(round) + ".msg", "ham");
    ASSERT_TRUE(WaitFor([&] { return scans.count(late) == 1 && drained(); })) << engine().faces().statusLine;
  }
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
