#include "processing/loop/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <filesystem>
#include <map>

#include "engine_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::FileExists;
using test::ReadFile;
using test::WaitFor;
using EngineLayoutTest = InEachLayout<EngineTest>;
NORVANE_IN_EACH_LAYOUT(EngineLayoutTest);

TEST_P(EngineLayoutTest, QueuedWhileIdleAreProcessedInOnePassInQueueOrder) {
  const std::string a = drop("a.msg", "SPAM one");
  const std::string b = drop("b.msg", "ham two");
  const std::string c = drop("c.msg", "SPAM three");
  for (const auto& path : {a, b, c}) engine().QueueMessage(path);
  ASSERT_EQ(engine().queue().size(), 3u);

  std::vector<std::string> order;
  QObject::connect(&engine(), &Engine::messageProcessed,
                   [&](const std::string& path, const std::string&, const std::string&) { order.push_back(path); });
  QSignalSpy passes(&engine(), &Engine::passFinished);
  engine().StartMonitor();
  ASSERT_TRUE(WaitFor([&] { return drained(); }));

  EXPECT_EQ(order, (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(passes.count(), 1);
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 3);
  EXPECT_EQ(engine().faces().counters.SpamCount, 2);
  EXPECT_EQ(engine().faces().counters.NonSpamCount, 1);
  EXPECT_EQ(engine().faces().spamMeter, 67);
  EXPECT_NE(ReadFile(nowAt(a, "SPAM one")).find("X-Spam-Flag: YES"), std::string::npos);
  EXPECT_EQ(ReadFile(b), "ham two");
  EXPECT_EQ(engine().faces().statusLine, "Idle.");
  EXPECT_EQ(engine().faces().led, LedColour::Lime);
}

TEST_F(EngineTest, AnIdleLoopStartsAPassAtOnceAndABurstStaysOnePass) {
  engine().setTimerInterval(std::chrono::hours(1));  // only the idle start can begin these passes
  engine().StartMonitor();
  QSignalSpy passes(&engine(), &Engine::passFinished);
  std::vector<std::string> order;
  QObject::connect(&engine(), &Engine::messageProcessed,
                   [&](const std::string& path, const std::string&, const std::string&) { order.push_back(path); });

  // Queued by hand from outside the watched directory, so the watcher adds nothing.
  const auto imported = [&](const std::string& name) { return home.write("import/" + name, "ham " + name); };
  const std::vector<std::string> burst = {imported("a.msg"), imported("b.msg"), imported("c.msg")};
  for (const auto& path : burst) engine().QueueMessage(path);
  ASSERT_TRUE(WaitFor([&] { return passes.count() == 1 && drained(); }));
  EXPECT_EQ(order, burst);

  engine().QueueMessage(imported("d.msg"));
  ASSERT_TRUE(WaitFor([&] { return passes.count() == 2 && drained(); }));
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 4);

  engine().StopMonitor();
  engine().QueueMessage(imported("e.msg"));
  QCoreApplication::processEvents();
  EXPECT_EQ(engine().queue().size(), 1u) << "a stopped monitor starts no pass";
}

TEST_F(EngineTest, FileRemovedBeforeItsTurnIsSkippedTwice) {
  const std::string gone = drop("gone.msg", "ham");
  engine().QueueMessage(gone);
  std::filesystem::remove(gone);
  engine().StartMonitor();
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  EXPECT_EQ(engine().faces().counters.SkippedCount, 2);
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 1);
  // The run's own reason, not the verdict's "No SpamAssassin output file found.".
  EXPECT_EQ(engine().faces().lastResult, "No SpamAssassin input file found.");
}

TEST_F(EngineTest, WatcherQueuesOnlyTheExactExtension) {
  engine().StartMonitor();
  ASSERT_TRUE(engine().monitorActive());
  std::vector<std::string> processed;
  QObject::connect(&engine(), &Engine::messageProcessed,
                   [&](const std::string& path, const std::string&, const std::string&) { processed.push_back(path); });
  for (const char* name : {"A.MSG", "A.ms", "A", "A.msgx", "A.msg.sa", "A.msg"}) drop(name, "ham");
  ASSERT_TRUE(WaitFor([&] { return !processed.empty() && drained(); }));
  EXPECT_EQ(processed, (std::vector<std::string>{inbox + "/A.msg"}));
}

TEST_P(EngineLayoutTest, SubdirectoriesAreWatchedOnlyWhenAsked) {
  for (bool subdirs : {false, true}) {
    SCOPED_TRACE(subdirs);
    settings.MonitorSubDirs = subdirs;
    engine().StartMonitor();
    const std::string inSub = drop("sub/x.msg", "ham");
    const std::string top = drop("top.msg", "ham");
    ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.NonSpamCount >= (subdirs ? 3 : 1) && drained(); }));
    EXPECT_EQ(engine().faces().counters.NonSpamCount, subdirs ? 3 : 1);
    engine().StopMonitor();
    std::filesystem::remove_all(inbox + "/sub");
    std::filesystem::remove(top);
  }
}

TEST_P(EngineLayoutTest, StoppingDuringAPassFinishesTheMessageInHandOnly) {
  // The classifier holds on until released, so the stop lands in the middle of the first scan.
  const std::string gate = home.file("gate");
  settings.ExePath = test::WriteScript(home.path(), "slow", "while [ ! -e '" + gate + "' ]; do sleep 0.01; done\ncat");
  std::vector<std::string> paths;
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) paths.push_back(drop(name, "ham"));
  for (const auto& path : paths) engine().QueueMessage(path);
  engine().StartMonitor();
  ASSERT_TRUE(WaitFor([&] { return engine().busy() && engine().queue().processing(0); }));

  engine().StopMonitor();
  EXPECT_EQ(engine().faces().statusLine, "File monitor is paused.");
  home.write("gate", "");
  ASSERT_TRUE(WaitFor([&] { return !engine().busy(); }));
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 1);
  ASSERT_EQ(engine().queue().size(), 2u);
  EXPECT_FALSE(engine().queue().processing(0));
  EXPECT_EQ(engine().faces().statusLine, "Idle.");
  EXPECT_EQ(engine().faces().led, LedColour::Red);

  engine().StartMonitor();
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 3);
}

// The error reaches the general error report the same way whether or not the message had to
// wait while its writer held it.
TEST_P(EngineLayoutTest, AnErrorInsideARunDropsTheEntryAndTheLoopGoesOn) {
  const std::string classifier = settings.ExePath;
  std::vector<std::string> errors;
  std::string firstAtError;
  std::string first;
  QObject::connect(&engine(), &Engine::processingError, [&](const std::string& text) {
    errors.push_back(text);
    firstAtError = ReadFile(first);
    settings.ExePath = classifier;  // repaired before the next message
  });
  engine().StartMonitor();
  for (const bool heldFirst : {false, true}) {
    SCOPED_TRACE(heldFirst ? "held first" : "free at once");
    const std::string tag = heldFirst ? "held-" : "free-";
    int questions = 0;
    engine().scanRun().setHeldFileWait(std::chrono::milliseconds(1),
                                       [&](const std::string&) { return heldFirst && ++questions < 3; });
    errors.clear();
    const RunCounters before = engine().faces().counters;
    // Queued by the watcher, in the order they arrive. Bodies of their own find a marked Maildir
    // message again under its new name.
    const std::string firstBody = "SPAM " + tag + "first";
    const std::string secondBody = "SPAM " + tag + "second";
    settings.ExePath = home.file("missing-classifier");  // the first run raises
    first = drop(tag + "first.msg", firstBody);
    const std::string second = drop(tag + "second.msg", secondBody);
    const auto processed = [&] { return engine().faces().counters.ProcessedCount - before.ProcessedCount; };
    ASSERT_TRUE(WaitFor([&] { return processed() >= 3 && drained() && engine().book().retries().empty(); }));
    if (heldFirst) {
      EXPECT_GE(questions, 3) << "the first message did not wait";
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"Unable to find application missing-classifier"}));
    EXPECT_EQ(firstAtError, firstBody);  // untouched by the run that raised
    EXPECT_NE(ReadFile(nowAt(second, secondBody)).find("X-Spam-Flag: YES"), std::string::npos);
    // Tried again as soon as a scan worked again.
    EXPECT_NE(ReadFile(nowAt(first, firstBody)).find("X-Spam-Flag: YES"), std::string::npos);
    EXPECT_EQ(processed(), 3);
    EXPECT_EQ(engine().faces().counters.SkippedCount - before.SkippedCount, 1);
    EXPECT_FALSE(engine().busy());
  }
}

// One arrival reported twice (by the watcher and the catch-up walk, say) is handled once, also
// when its handling takes the message away from its path before the second entry's turn.
TEST_P(EngineLayoutTest, AnArrivalQueuedTwiceIsHandledOnceWhateverTheActionDid) {
  settings.MoveDir = home.file("spam");
  std::filesystem::create_directories(settings.MoveDir);
  const std::vector<TSpamAction> actions = {kMarkAction, kDeleteAction, kIgnoreAction, kMoveAction};
  std::map<int, std::string> messages;
  for (const TSpamAction action : actions)
    messages[action] = drop("twice-" + std::to_string(action) + ".msg", "SPAM twice");
  const std::string gone = drop("gone.msg", "ham");
  engine().StartMonitor();  // after the drops: only the entries queued here report them
  for (const TSpamAction action : actions) {
    SCOPED_TRACE(action);
    settings.SpamAction = action;
    const RunCounters before = engine().faces().counters;
    engine().QueueMessage(messages[action]);
    engine().QueueMessage(messages[action]);
    ASSERT_TRUE(WaitFor([&] { return drained(); }));
    EXPECT_EQ(engine().faces().counters.ProcessedCount - before.ProcessedCount, 1);
    EXPECT_EQ(engine().faces().counters.SkippedCount - before.SkippedCount, 0);
  }
  // A file gone before anything scanned it still counts at each of its entries.
  const RunCounters before = engine().faces().counters;
  engine().QueueMessage(gone);
  engine().QueueMessage(gone);
  std::filesystem::remove(gone);
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  EXPECT_EQ(engine().faces().counters.ProcessedCount - before.ProcessedCount, 2);
}

// The records keep the result text as it stands; the administrator's warning says why.
TEST_P(EngineLayoutTest, AFailedSpamActionWarnsWithTheSystemsReason) {
  settings.SpamAction = kMoveAction;
  settings.MoveDir = home.file("spam");
  std::filesystem::create_directories(settings.MoveDir);
  std::vector<std::string> warnings;
  QObject::connect(&engine(), &Engine::warning, [&](const std::string& text) { warnings.push_back(text); });
  engine().StartMonitor();
  std::filesystem::remove(settings.MoveDir);
  const std::string message = drop("m.msg", "SPAM");
  ASSERT_TRUE(WaitFor([&] { return engine().faces().counters.ProcessedCount == 1 && drained(); }));
  EXPECT_EQ(engine().faces().lastResult, "Message move failed!");
  EXPECT_EQ(ReadFile(message), "SPAM");
  EXPECT_EQ(warnings, (std::vector<std::string>{message + ": Message move failed! Cannot open \"" + settings.MoveDir +
                                                "\": No such file or directory."}));
}

// The moved spam lands in the watched tree (a Maildir's .Junk folder): it is Norvane's own, never
// a new arrival.
TEST_P(EngineLayoutTest, MoveDirInsideTheWatchedTreeMovesEachSpamOnce) {
  settings.SpamAction = kMoveAction;
  settings.MonitorSubDirs = true;
  const std::string moveDir = maildir() ? ".Junk" : "spam";
  settings.MoveDir = inbox + "/" + moveDir;
  std::filesystem::create_directories(settings.MoveDir);
  paths.DebugMode = true;  // the debug log shows when the watcher has reported the moved files
  engine().StartMonitor();
  for (int i = 0; i < 3; ++i) drop("m" + std::to_string(i) + ".msg", "SPAM " + std::to_string(i));
  const std::string reported = " File monitor: " + moveDir + (maildir() ? "/new/" : "/spam_");
  ASSERT_TRUE(WaitFor([&] { return drained() && test::Occurrences(ReadFile(paths.DebugLogFile), reported) == 3; }));
  engine().ProcessQueue();
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 3);
  if (maildir()) {
    EXPECT_EQ(moved().size(), 3u);
  } else {
    EXPECT_EQ(moved(), (std::vector<std::string>{"spam_0.msg", "spam_1.msg", "spam_2.msg"}));
  }
}

// Runs the same five messages through one engine and returns the activity entries (path, action)
// oldest first, and the counters.
struct PassRecord {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::int64_t> counters;
  bool operator==(const PassRecord&) const = default;
};

TEST_F(EngineTest, ParallelScansApplyResultsInQueueOrder) {
  // Later messages finish first: the classifier sleeps longer for lower numbers.
  settings.ExePath = test::WriteScript(
      home.path(), "slow",
      test::StandInClassifier("7.5", R"(case "$msg" in *n0*) sleep 0.4;; *n1*) sleep 0.3;; *n2*) sleep 0.2;; *n3*) sleep 0.1;; esac)"));
  settings.SpamAction = kIgnoreAction;
  auto runAll = [&](int parallel) {
    settings.ParallelScans = parallel;
    const RunCounters before = engine().faces().counters;
    engine().activity().clear();
    // Queued by hand from outside the watched directory, as "Import (test) files" does.
    for (int i = 0; i < 5; ++i)
      engine().QueueMessage(
          home.write("import/m" + std::to_string(i) + ".msg", (i % 2 ? "ham n" : "SPAM n") + std::to_string(i)));
    // Runs under way only fall at a finish, so their peak is seen just before one.
    size_t mostAtOnce = 0;
    const auto counting = QObject::connect(&engine(), &Engine::scanFinished,
                                           [&] { mostAtOnce = std::max(mostAtOnce, engine().scansInFlight()); });
    engine().ProcessQueue();
    EXPECT_TRUE(WaitFor([&] { return drained() && engine().faces().counters.ProcessedCount == before.ProcessedCount + 5; }));
    EXPECT_EQ(mostAtOnce, static_cast<size_t>(parallel));
    QObject::disconnect(counting);
    PassRecord record;
    const auto& log = engine().activity();
    for (int row = log.rowCount() - 1; row >= 0; --row)
      record.entries.emplace_back(log.index(row, 1).data().toString().toStdString(),
                                  log.index(row, 3).data().toString().toStdString());
    const RunCounters& after = engine().faces().counters;
    record.counters = {after.ProcessedCount - before.ProcessedCount, after.SpamCount - before.SpamCount,
                       after.NonSpamCount - before.NonSpamCount, after.SkippedCount - before.SkippedCount};
    return record;
  };
  engine().StartMonitor();
  const PassRecord sequential = runAll(1);
  const std::string logAfterSequential = ReadFile(settings.LogFile);
  const PassRecord parallel = runAll(4);
  EXPECT_EQ(parallel, sequential);
  ASSERT_EQ(sequential.entries.size(), 5u);
  EXPECT_EQ(sequential.entries.front().first, home.file("import/m0.msg"));
  // The log file got the same five lines again, in the same order.
  const std::string log = ReadFile(settings.LogFile);
  auto withoutDates = [](std::string text) {
    std::string out;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      out += text.substr(text.find('\t', start), end - text.find('\t', start)) + "\n";
    return out;
  };
  EXPECT_EQ(withoutDates(log.substr(logAfterSequential.size())), withoutDates(logAfterSequential));
}

TEST_F(EngineTest, ASlowHeadDoesNotHoldTheOtherScanSlotsIdle) {
  // The first message's scan waits for a gate; the others are quick.
  const std::string gate = home.file("gate");
  settings.ExePath = test::WriteScript(
      home.path(), "gated",
      test::StandInClassifier("7.5", "case \"$msg\" in *first*) while [ ! -e " + gate + " ]; do sleep 0.01; done;; esac"));
  settings.SpamAction = kIgnoreAction;
  settings.ParallelScans = 2;
  engine().StartMonitor();
  int finished = 0;
  QObject::connect(&engine(), &Engine::scanFinished, [&] { ++finished; });
  for (int i = 0; i < 6; ++i)
    engine().QueueMessage(home.write("import/m" + std::to_string(i) + ".msg", i == 0 ? "SPAM first" : "ham"));
  // Twice ParallelScans entries in hand: the gated head, two finished behind it and one more run.
  ASSERT_TRUE(WaitFor([&] { return finished == 3; }));
  EXPECT_EQ(engine().scansInFlight(), 1u);
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 0);  // nothing is applied before the head
  home.write("gate", "");
  ASSERT_TRUE(WaitFor([&] { return drained(); }));
  EXPECT_EQ(engine().faces().counters.ProcessedCount, 6);
  const auto& log = engine().activity();
  EXPECT_EQ(log.index(log.rowCount() - 1, 1).data().toString().toStdString(), home.file("import/m0.msg"));
  EXPECT_EQ(log.index(0, 1).data().toString().toStdString(), home.file("import/m5.msg"));
}

TEST_F(EngineTest, AScanOverItsTimeLimitLeavesTheMessageAndTheLoopGoesOn) {
  settings.ExePath =
      test::WriteScript(home.path(), "hang", test::StandInClassifier("9.0", R"(case "$msg" in *hang*) exec sleep 1000;; esac)"));
  settings.ScanTimeout = 1;
  const std::string stuck = drop("stuck.msg", "hang");
  const std::string next = drop("next.msg", "SPAM");
  engine().QueueMessage(stuck);
  engine().QueueMessage(next);
  std::vector<std::string> results;
  QObject::connect(
      &engine(), &Engine::messageProcessed,
      [&](const std::string&, const std::string&, const std::string& result) { results.push_back(result); });
  engine().StartMonitor();
  ASSERT_TRUE(WaitFor([&] { return results.size() == 3 && drained(); }));
  // Tried again as soon as the next scan worked, then left for a later try.
  EXPECT_EQ(results, (std::vector<std::string>{"SpamAssassin timed out after 1 s.", "Spam message marked.",
                                               "SpamAssassin timed out after 1 s."}));
  EXPECT_EQ(ReadFile(stuck), "hang");
  EXPECT_EQ(engine().faces().counters.SkippedCount, 2);
  EXPECT_FALSE(engine().book().retries().empty());
}

TEST_F(EngineTest, StartRefusesUnusableSettingsAndShowsTheList) {
  settings.DirToMonitor = home.file("nowhere");
  engine().StartMonitor();
  EXPECT_FALSE(engine().monitorActive());
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("- Directory to monitor"), std::string::npos);
  EXPECT_EQ(engine().faces().led, LedColour::Red);
  EXPECT_EQ(engine().faces().statusLine, "Idle.");
}

TEST_F(EngineTest, MonitorStatesAndDebugLines) {
  paths.DebugMode = true;
  engine().StartMonitor();
  EXPECT_EQ(engine().faces().statusLine, "File monitor is active on: " + inbox);
  EXPECT_EQ(engine().faces().led, LedColour::Lime);
  engine().StopMonitor();
  EXPECT_EQ(engine().faces().led, LedColour::Red);
  const std::string log = ReadFile(paths.DebugLogFile);
  EXPECT_NE(log.find(" << Start monitor >>\r\n"), std::string::npos);
  EXPECT_NE(log.find(" << Stop monitor >>\r\n"), std::string::npos);
}

// Each start says which spamd hosts get the mail in the clear across the network; none of the
// loopback, a socket or TLS.
TEST_F(EngineTest, EachStartWarnsOfSpamdHostsReachedUnencryptedOffTheLoopback) {
  settings.SpamdHosts = "127.0.0.1:783, ssl:spamd.example:783, /run/spamd.sock, 192.0.2.7:783";
  std::vector<std::string> warnings;
  QObject::connect(&engine(), &Engine::warning, [&](const std::string& text) { warnings.push_back(text); });
  engine().StartMonitor();
  engine().StopMonitor();
  engine().StartMonitor();
  const std::string warning = "messages to 192.0.2.7:783 cross the network unencrypted";
  EXPECT_EQ(warnings, (std::vector<std::string>{warning, warning}));
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// Settings applied while a message is scanned are for the scans that begin after them: the one
// in hand is acted on as the settings were when it began.
TEST_F(EngineTest, AnApplyDuringAScanIsForTheScansAfterIt) {
  const std::string gate = home.file("gate");
  settings.ExePath = test::WriteScript(home.path(), "gated",
                                       test::StandInClassifier("7.5", "case \"$msg\" in *first*) while [ ! -e " + gate +
                                                                          " ]; do sleep 0.01; done;; esac"));
  engine().StartMonitor();
  const std::string first = drop("first.msg", "SPAM first");
  ASSERT_TRUE(test::WaitFor([&] { return engine().scansInFlight() == 1; }));
  // As "Apply settings" and SIGHUP take new settings in.
  engine().StopMonitor();
  settings.SpamAction = kDeleteAction;
  engine().StartMonitor();
  const std::string second = drop("second.msg", "SPAM second");
  home.write("gate", "");
  ASSERT_TRUE(test::WaitFor([&] { return engine().faces().counters.SpamCount == 2 && drained(); }));
  EXPECT_EQ(test::Occurrences(test::ReadFile(first), "X-Spam-Flag: YES"), 1u) << "marked, as when it began";
  EXPECT_FALSE(test::FileExists(second)) << "deleted, as applied before it began";
}

}  // namespace
}  // namespace norvane
