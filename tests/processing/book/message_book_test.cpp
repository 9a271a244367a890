// The message book alone: when the heartbeat may move on, what a catch-up hands over, and the
// way a failed scan comes back or is given up.
#include "processing/book/message_book.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/book/catch_up_start.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using namespace std::chrono_literals;

// Holds what a book is built from, on a temporary home. The book comes last, so it is destroyed
// before the settings, paths, clock and log passed to it. Resetting book_ and calling book() again
// stands for a new run of the program over the same files.
class MessageBookTest : public ::testing::Test {
 protected:
  MessageBookTest() {
    settings.DirToMonitor = home.file("inbox");
    settings.MessageExtention = ".msg";
    settings.CatchUp = true;
    paths.AppDir = home.path() + "/";
    // Writing this file also creates the inbox; its name lacks the .msg extension, so it is no
    // message.
    home.write("inbox/.keep", "");
  }

  // Builds the book on first use, so a test must change the settings, or prepare the ledger
  // through a Ledger of its own, before the first call.
  MessageBook& book() {
    if (!book_) book_ = std::make_unique<MessageBook>(settings, paths, clock, debug);
    return *book_;
  }
  // Reads 0 when the ledger has no heartbeat yet.
  std::int64_t heartbeat() { return book().ledger().heartbeatNs().value_or(0); }
  // Takes the identity from the file as it is on disk now, so the path must exist. Tests that need
  // another outcome change the verdict of the returned message.
  HandledMessage failedScan(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    HandledMessage message;
    message.path = path;
    message.scanned = IdentityFrom(st);
    message.verdict = LedgerVerdict::Failed;
    message.result = "SpamAssassin failed (exit code 1).";
    message.raised = {1, 1, 0, 0, 0};
    return message;
  }

  test::TempHome home;
  TIniRec settings;
  RuntimePaths paths;
  test::FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0))};
  DebugLog debug{false, "", clock};
  std::unique_ptr<MessageBook> book_;
};

TEST_F(MessageBookTest, TheHeartbeatMovesOnOnlyWhileNothingWaits) {
  settings.CatchUp = false;  // no catch-up in the way
  // Stored before the book exists; the 1 is a mark that shows at once whether a later beat moved
  // it.
  Ledger(LedgerFile(paths)).setHeartbeatNs(1);
  book().beat(true);
  EXPECT_EQ(heartbeat(), 1) << "not started";
  book().start(true);
  ASSERT_TRUE(test::WaitFor([&] { return !book().catchingUp(); }));  // the clean-up's walk
  // The argument says whether the pump is idle; false alone holds the heartbeat back.
  book().beat(false);
  EXPECT_EQ(heartbeat(), 1) << "the pump holds messages";
  book().retries().schedule(home.file("inbox/a.msg"), 1);
  book().beat(true);
  EXPECT_EQ(heartbeat(), 1) << "a retry waits";
  book().retries().clear();
  constexpr std::int64_t kMinuteNs = 60'000'000'000LL;
  const std::int64_t before = WallClockNs();
  // With the retry cleared nothing waits any more, so stopping moves the heartbeat. The clock is
  // read somewhere between the two readings of this test, hence a lower and an upper bound, each a
  // minute back.
  book().stop(true);
  // A minute back: events of files made just before may still wait unread in the kernel.
  EXPECT_GE(heartbeat(), before - kMinuteNs);
  EXPECT_LE(heartbeat(), WallClockNs() - kMinuteNs);
}

TEST_F(MessageBookTest, TheHeartbeatIsKeptInTheStateFileTooAndAFailureToWriteItIsSaidOnce) {
  settings.CatchUp = false;
  book().start(true);
  book().beat(true);
  EXPECT_EQ(ReadHeartbeatFile(home.file("norvane.state")), heartbeat());

  // A second book starts without having warned yet; the state file is swapped for a directory
  // while no book is open.
  book_.reset();
  std::filesystem::remove(home.file("norvane.state"));
  std::filesystem::create_directory(home.file("norvane.state"));  // cannot be replaced by a file
  // The spy sees only signals sent after it is made, so it comes before the start.
  QSignalSpy warnings(&book(), &MessageBook::warning);
  book().start(true);
  for (int beat = 0; beat < 3; ++beat) book().beat(true);
  ASSERT_EQ(warnings.count(), 1);
  EXPECT_NE(warnings.at(0).at(0).value<std::string>().find("\"" + home.file("norvane.state") + "\""),
            std::string::npos);
}

TEST_F(MessageBookTest, ACatchUpHandsOverOnlyWhatTheLedgerDoesNotKnow) {
  Ledger(LedgerFile(paths)).setHeartbeatNs(1);  // everything in the inbox arrived after it
  const std::string known = home.write("inbox/known.msg", "known");
  const std::string fresh = home.write("inbox/fresh.msg", "fresh");
  home.write("inbox/note.txt", "not a message");
  HandledMessage handled = failedScan(known);
  // Only the identity and path of the helper's message matter here; the verdict is replaced so
  // that the ledger knows the file as handled.
  handled.verdict = LedgerVerdict::Ham;
  book().record(handled);

  std::optional<std::vector<std::string>> found;
  QObject::connect(&book(), &MessageBook::found, [&](const std::vector<std::string>& paths) { found = paths; });
  book().start(true);
  // The walk's result arrives through the event loop, so the test has to wait for it.
  ASSERT_TRUE(test::WaitFor([&] { return found.has_value(); }));
  EXPECT_EQ(*found, std::vector<std::string>{fresh});
  // Only the recorded message is counted; handing over the fresh one adds nothing to the totals.
  EXPECT_EQ(book().storedTotals().ProcessedCount, 1);
}

TEST_F(MessageBookTest, AFailedScanComesBackUntilItIsGivenUp) {
  const std::string path = home.write("inbox/a.msg", "a");
  // A pause of one millisecond lets each retry fall due within the test.
  book().retries().setPauses({1ms});
  QSignalSpy due(&book(), &MessageBook::due);
  QSignalSpy warnings(&book(), &MessageBook::warning);
  // Runs one failure short of the limit: each one brings the path back through due, and the book
  // does not hold the file, so it may be scanned again.
  for (int failure = 1; failure < MessageBook::kMaxFailures; ++failure) {
    book().record(failedScan(path));
    ASSERT_TRUE(test::WaitFor([&] { return due.count() == failure; })) << failure;
    EXPECT_FALSE(book().holds(*failedScan(path).scanned, path)) << failure;
  }
  // The failure that reaches the limit: the file is now held, no retry is left and the single
  // warning is sent.
  book().record(failedScan(path));
  EXPECT_TRUE(book().holds(*failedScan(path).scanned, path));
  EXPECT_TRUE(book().retries().empty());
  ASSERT_EQ(warnings.count(), 1);
  EXPECT_EQ(warnings[0][0].value<std::string>(),
            "Gave up on \"" + path + "\" after " + std::to_string(MessageBook::kMaxFailures) +
                " failed scans: it stays as it is, unscanned, until the next start, a change of the classifier's"
                " settings or norvane --retry.");

  // A start with the same classifier leaves it given up; the next run's first start sends it back.
  const int dueBefore = static_cast<int>(due.count());
  book().start(false);
  EXPECT_EQ(due.count(), dueBefore);
  book().stop(true);
  book_.reset();
  // Connected before the start because due is sent during that call; the count is checked right
  // after it, without waiting.
  QSignalSpy again(&book(), &MessageBook::due);
  book().start(true);
  ASSERT_EQ(again.count(), 1);
  EXPECT_EQ(again[0][0].value<std::string>(), path);
  EXPECT_FALSE(book().holds(*failedScan(path).scanned, path));
}

// A verdict sends the waiting retries in at once; one that fails again then waits as before
// without counting, so a classifier that fails some messages the same way gives up on none.
TEST_F(MessageBookTest, ARetrySentInByAnotherVerdictThatFailsAgainIsNotCounted) {
  const std::string path = home.write("inbox/a.msg", "a");
  const std::string ham = home.write("inbox/ham.msg", "ham");
  QSignalSpy due(&book(), &MessageBook::due);
  QSignalSpy warnings(&book(), &MessageBook::warning);
  book().record(failedScan(path));
  HandledMessage verdict = failedScan(ham);
  verdict.verdict = LedgerVerdict::Ham;
  // Twice the limit, so that counting these failures would give the message up well before the
  // end.
  for (int round = 0; round < 2 * MessageBook::kMaxFailures; ++round) {
    book().record(verdict);
    // No event loop runs in between: recording the verdict itself sends the retry in.
    ASSERT_EQ(due.count(), round + 1);
    book().record(failedScan(path));
    EXPECT_FALSE(book().retries().empty());
  }
  EXPECT_EQ(warnings.count(), 0);
  EXPECT_FALSE(book().holds(*failedScan(path).scanned, path));

  HandledMessage skip = failedScan(ham);
  skip.verdict = LedgerVerdict::Skipped;  // a skip is no proof that the classifier works
  book().record(skip);
  // The count stays where the loop left it, although a retry is still waiting.
  EXPECT_EQ(due.count(), 2 * MessageBook::kMaxFailures);
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// A history or cap of 0 sets no limit, while 0 days of keeping removes even a file one minute old.
// In the second case the 5 days of history win over the 14 of keeping, so the file of 7 days goes.
// In the cap case 1800 KiB exceed 1024; without the oldest 1200 remain, still too many, so the
// second goes too and 600 stay.
TEST_F(MessageBookTest, KeptOriginalsArePrunedByAgeNeverOutliveTheirRowsAndTheCapTakesTheOldestWithAWarning) {
  settings.CatchUp = false;
  const std::int64_t kib = 1024;
  const struct {
    const char* what;
    int keepDays, historyDays, capMB;
    std::vector<std::pair<int, std::int64_t>> kept;  // days ago, KiB
    std::vector<bool> stays;
    const char* warning;
  } cases[] = {
      {"by age", 14, 0, 0, {{20, 1}, {13, 1}, {1, 1}}, {false, true, true}, nullptr},
      {"a shorter history", 14, 5, 0, {{7, 1}, {4, 1}}, {false, true}, nullptr},
      {"the cap, oldest first", 14, 0, 1, {{3, 600}, {2, 600}, {1, 600}}, {false, false, true},
       "The kept originals reached KeepOriginalsMB (1 MB): the 2 oldest were removed and can no longer be restored."},
      {"under the cap", 14, 0, 1, {{3, 500}, {2, 500}}, {true, true}, nullptr},
      {"none kept", 0, 0, 0, {{0, 1}}, {false}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings change with each case, so each gets a new book.
    book_.reset();
    settings.KeepOriginals = c.keepDays;
    settings.HistoryDays = c.historyDays;
    settings.KeepOriginalsMB = c.capMB;
    std::vector<std::string> files;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      files.push_back(home.write("originals/1-" + std::to_string(i) + "-2-3", std::string(c.kept[i].second * kib, 'x')));
      // Ages count back from the fixed clock, not the system's. The extra 60 seconds put each file
      // just past its full days: 13 days ago is still under 14, and 0 days ago is a minute old.
      const time_t at = static_cast<time_t>(clock.now().toSecsSinceEpoch() - c.kept[i].first * 86400 - 60);
      const struct timespec times[2] = {{at, 0}, {at, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, files.back().c_str(), times, 0), 0);
    }
    // Its name is not built like those of the originals above, so pruning must leave it alone in
    // every case.
    const std::string stranger = home.write("originals/notes.txt", "not an original");
    QSignalSpy warnings(&book(), &MessageBook::warning);
    book().start(true);
    // Pruning is finished when start returns, so the files are checked without waiting.
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(test::FileExists(files[i]), c.stays[i]) << files[i];
    EXPECT_TRUE(test::FileExists(stranger));
    ASSERT_EQ(warnings.size(), c.warning ? 1 : 0);
    if (c.warning) {
      EXPECT_EQ(warnings.at(0).at(0).value<std::string>(), c.warning);
    }
    book().stop(true);
    // Files left by one case would otherwise add to the size and the removals of the next.
    std::filesystem::remove_all(home.file("originals"));
  }
}

}  // namespace
}  // namespace norvane
