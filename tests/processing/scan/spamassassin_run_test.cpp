/*
 * Puts message files into a temporary home, runs SpamAssassinRun over them and checks the
 * RunResult its callback receives. A RecordingClassifier takes the program's place where the
 * question is which files are read and when; the tests of the program itself build a
 * SpamAssassinProgram on a real, scripted or absent executable. Answers arrive through the Qt
 * event loop, so a test has to keep the loop turning after it starts a run. Settings go into the
 * shared setup before a run starts, and setHeldFileWait lets a test decide how long a file counts
 * as held.
 */
#include "processing/scan/spamassassin_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/qtestsupport_core.h>
#include <QDir>
#include <QTimer>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include "processing/scan/spamassassin_program.h"
#include "testsupport/scan_support.h"
#include "tools/norvane_error.h"
#include "tools/text_utils.h"

namespace norvane {
namespace {

using Kind = ScanOutcome::Kind;
using Hold = test::FileHolder::Hold;
using namespace std::chrono_literals;

// The members depend on one another in the order they are declared: setup is built on home, and
// run on setup's context and the classifier. Destruction goes the other way, so run is gone before
// anything it was given. A new member that run needs must be declared above it.
class SpamAssassinRunTest : public ::testing::Test {
 protected:
  test::TempHome home;
  test::ScanSetup setup{home};
  test::RecordingClassifier classifier;
  SpamAssassinRun run{setup.context, classifier};
};

TEST_F(SpamAssassinRunTest, RealSpamAssassinJudgesSpamAndHam) {
  if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed";
  SpamAssassinProgram program(setup.settings);
  SpamAssassinRun realRun(setup.context, program);
  // Both at once, each with its own output, to keep the real runs short.
  std::optional<RunResult> spam, ham;
  // The second run starts before the first has answered, so one SpamAssassinRun must keep two
  // scans apart. Each callback fills its own optional, and the wait below ends when both hold a
  // value.
  realRun.RunSpamAssassin(home.write("spam.msg", test::GtubeMessage()), home.file("spam.out"),
                          [&](const RunResult& r) { spam = r; });
  realRun.RunSpamAssassin(home.write("ham.msg", test::HamMessage()), home.file("ham.out"),
                          [&](const RunResult& r) { ham = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return spam && ham; }, 120000));

  for (const RunResult* r : {&*spam, &*ham}) {
    EXPECT_EQ(r->text, "SpamAssassin processing completed");
    EXPECT_EQ(r->outcome.kind, Kind::Completed) << r->outcome.failureText;
  }
  const std::string spamOut = test::ReadFile(home.file("spam.out"));
  EXPECT_NE(spamOut.find("X-Spam-Flag: YES"), std::string::npos) << spamOut;
  // Only the rest of the status line is searched, from the header name up to the next newline. A
  // "hits=" elsewhere in the output, such as in the message body, would not satisfy the check.
  const size_t status = spamOut.find("X-Spam-Status:");
  ASSERT_NE(status, std::string::npos) << spamOut;
  EXPECT_NE(spamOut.substr(status, spamOut.find('\n', status) - status).find("hits="), std::string::npos);
  const std::string hamOut = test::ReadFile(home.file("ham.out"));
  // The status header has to be there first: without it, the missing spam flag checked next could
  // just mean that the message was never judged.
  EXPECT_NE(hamOut.find("X-Spam-Status:"), std::string::npos) << hamOut;
  EXPECT_EQ(hamOut.find("X-Spam-Flag: YES"), std::string::npos) << hamOut;
}

TEST_F(SpamAssassinRunTest, AHostileFileNameReachesTheClassifierAsItIs) {
  const std::string message = test::HamMessage();
  // Were a shell to see the name, it would create CANARY in the current directory.
  const QString before = QDir::currentPath();
  // The relative name CANARY resolves against the current directory, so moving into home makes a
  // file created by a shell appear where the last check looks for it.
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(home.path())));
  // The script copies its standard input both to a file beside itself, named after $0, and to its
  // standard output. One run therefore shows what the classifier was fed and, through SaTempFile,
  // what the run kept of its answer.
  setup.settings.ExePath = test::WriteScript(home.path(), "classifier", "tee \"$0.stdin\"");
  SpamAssassinProgram program(setup.settings);
  SpamAssassinRun scriptRun(setup.context, program);
  // The name holds a double quote, spaces, two forms of command substitution, a semicolon and a
  // newline. It must survive both as the path that is opened and wherever the run passes it on.
  const auto result = test::RunAndWait(scriptRun, home.write("a\"b $(touch CANARY) `touch CANARY`;c\nd.msg", message));
  // The directory is restored before the first ASSERT, which would return early and leave the
  // whole test process inside a directory that belongs to this test's home.
  QDir::setCurrent(before);

  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "SpamAssassin processing completed");
  EXPECT_EQ(result->outcome.kind, Kind::Completed) << result->outcome.failureText;
  EXPECT_EQ(test::ReadFile(setup.settings.ExePath + ".stdin"), message);
  EXPECT_EQ(test::ReadFile(setup.paths.SaTempFile), message);
  EXPECT_FALSE(test::FileExists(home.file("CANARY")));
}

TEST_F(SpamAssassinRunTest, OnlyRegularFilesAreMessagesAndNothingFollowsALink) {
  test::TempHome outside;
  const std::string outsideFile = outside.write("secret.txt", "another user's mail");
  const std::string outsideFifo = outside.file("fifo");
  ASSERT_EQ(::mkfifo(outsideFifo.c_str(), 0644), 0);
  const std::string link = home.file("x.msg");
  const std::string linkToFifo = home.file("y.msg");
  // This FIFO has no writer, so a plain blocking open for reading would hang here as well. The
  // type of the file has to be settled without such an open.
  const std::string fifo = home.file("fifo.msg");
  const std::string directory = home.file("dir.msg");
  ASSERT_EQ(::symlink(outsideFile.c_str(), link.c_str()), 0);
  ASSERT_EQ(::symlink(outsideFifo.c_str(), linkToFifo.c_str()), 0);  // following it would block
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);

  // The four paths cover a link to a regular file, a link to a FIFO, a FIFO and a directory. All
  // must give the same answer, so a link's target makes no difference to the result.
  for (const std::string& path : {link, linkToFifo, fifo, directory}) {
    const auto result = test::RunAndWait(run, path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->text, "Not a regular file.") << path;
    EXPECT_EQ(result->outcome.kind, Kind::NotRun);
    EXPECT_EQ(result->tally, Tally::Skipped);
  }
  EXPECT_TRUE(classifier.messages.empty());
}

TEST_F(SpamAssassinRunTest, AFileReplacedByALinkWhileHeldIsNeverRead) {
  const std::string path = home.write("m.msg", "message");
  const std::string outsideFile = home.write("secret.txt", "another user's mail");
  int questions = 0;
  // The first question swaps the file for a link and answers "held"; the second finds questions at
  // 2 and answers "free". The path was a regular file when the run began, so a check made only
  // before the wait would let the link through.
  run.setHeldFileWait(1ms, [&](const std::string& p) {
    if (++questions == 1) {
      ::unlink(p.c_str());
      (void)!::symlink(outsideFile.c_str(), p.c_str());
    }
    return questions == 1;
  });
  const auto result = test::RunAndWait(run, path);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Not a regular file.");
  EXPECT_EQ(result->tally, Tally::Skipped);
  EXPECT_EQ(result->outcome.kind, Kind::NotRun);
  EXPECT_TRUE(classifier.messages.empty());
}

// The limit is in units of 1024 bytes and the size in bytes. The size needs 64 bits because one
// case goes past 4-byte range.
struct SizeCase {
  int32_t maxMessageSize;
  int64_t size;
  bool scanned;
};

// A message is scanned only when its size is below the limit times 1024: with a limit of 100,
// 102399 bytes pass and 102400 do not. A limit of 0 skips even an empty file, as 0 is not smaller
// than 0. In 32 bits, 3 GiB would turn negative and look small, and 2097152 * 1024 = 2147483648
// would turn negative and shut out the 10-byte message.
TEST_F(SpamAssassinRunTest, SkipsMessagesThatAreNotSmallerThanTheLimit) {
  const SizeCase cases[] = {
      {100, 102400, false},
      {100, 102399, true},
      {0, 0, false},
      {0, 1, false},
      {2097151, int64_t{3} << 30, false},  // beyond 32 bits: a sparse file
      {2097152, 10, true},                 // a limit of 2 GiB does not overflow
  };
  for (const auto& c : cases) {
    setup.settings.MaxMessageSize = c.maxMessageSize;
    const std::string path = home.write("m.msg", "");
    // Growing the empty file with truncate sets its length without writing data, so the 3 GiB case
    // costs next to no disk space.
    ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
    classifier.messages.clear();

    const auto result = test::RunAndWait(run, path);
    ASSERT_TRUE(result);
    const std::string label = std::to_string(c.maxMessageSize) + " KB, " + std::to_string(c.size) + " bytes";
    if (c.scanned) {
      EXPECT_EQ(result->text, "SpamAssassin processing completed") << label;
      EXPECT_EQ(result->outcome.kind, Kind::Completed) << label;
      // This has to be an ASSERT, since the next check indexes the first message and would read
      // past an empty vector.
      ASSERT_EQ(classifier.messages.size(), 1u) << label;
      EXPECT_EQ(static_cast<int64_t>(classifier.messages[0].size()), c.size) << label;
      EXPECT_EQ(classifier.outputs[0], setup.paths.SaTempFile);
    } else {
      EXPECT_EQ(result->text, "Message skipped due file size") << label;
      EXPECT_EQ(result->outcome.kind, Kind::NotRun) << label;
      EXPECT_TRUE(classifier.messages.empty()) << label;
    }
    // A message over the limit is tallied as Ignored, unlike the Skipped of a missing or irregular
    // file; a scanned one leaves the tally at None here.
    EXPECT_EQ(result->tally, c.scanned ? Tally::None : Tally::Ignored) << label;
  }
}

// The user a path names is the one the classifier scans for and the result tells; a path that
// names nobody is scanned as the account, and the debug log says so.
TEST_F(SpamAssassinRunTest, TheMessagesUserGoesToTheClassifierAndTheResult) {
  setup.settings.DirToMonitor = home.path();
  const struct {
    std::string pattern;
    const char* place;
    const char* user;
    bool tracedAsNobody;
  } cases[] = {
      {"", "ex.org/ann/new/1.msg", "", false},
      {home.path() + "/%d/%u", "ex.org/ann/new/2.msg", "ann@ex.org", false},
      {home.path() + "/%d/%u", "3.msg", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    setup.settings.UserFromPath = c.pattern;
    const auto result = test::RunAndWait(run, home.write(c.place, "Subject: x\n\nbody\n"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->user, c.user);
    ASSERT_FALSE(classifier.users.empty());
    EXPECT_EQ(classifier.users.back(), c.user);
    // The search result is compared with the expected flag, so the check works both ways: the
    // trace must be there for 3.msg and absent for the others. The log may keep earlier cases,
    // which is why the full path is part of the text searched for.
    EXPECT_EQ(test::ReadFile(setup.paths.DebugLogFile)
                      .find(std::string("scanned as the account: ") + home.path() + "/" + c.place) != std::string::npos,
              c.tracedAsNobody);
  }
}

TEST_F(SpamAssassinRunTest, AMissingMessageIsSkippedAndTraced) {
  const std::string path = home.file("gone.msg");
  const auto result = test::RunAndWait(run, path);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "No SpamAssassin input file found.");
  EXPECT_EQ(result->tally, Tally::Skipped);
  EXPECT_TRUE(classifier.messages.empty());
  // Both log lines are expected under this one stamp, so the clock must not move during the run.
  // The comparison covers the whole log: an extra line or a bare newline in place of CR LF fails
  // it.
  const std::string stamp = DateTimeText(setup.clock.now());
  EXPECT_EQ(test::ReadFile(setup.paths.DebugLogFile),
            stamp + " SpamAssassin input message: " + path + "\r\n" + stamp +
                " SpamAssassin result: No SpamAssassin input file found.\r\n");
}

// An error raised inside the run comes back once, after the call, as the run's error, the same
// whether the message was free at once or had to be waited for.
TEST_F(SpamAssassinRunTest, AnErrorInsideTheRunComesBackAsItsErrorHeldOrNot) {
  // The path must be set before the SpamAssassinProgram below is built from the settings. The
  // error then names only the last part of the path, "nothere".
  setup.settings.ExePath = home.file("nothere");
  for (const bool heldFirst : {false, true}) {
    SCOPED_TRACE(heldFirst ? "held first" : "free at once");
    SpamAssassinProgram program(setup.settings);
    SpamAssassinRun programRun(setup.context, program);
    int questions = 0;
    // When the file is free at once, the && stops before the increment and questions stays 0. When
    // held, questions 1 and 2 answer true and the third answers false, which makes the 3 expected
    // below.
    programRun.setHeldFileWait(1ms, [&](const std::string&) { return heldFirst && ++questions < 3; });
    int answers = 0;
    std::optional<RunResult> result;
    programRun.RunSpamAssassin(home.write("m.msg", "message"), [&](const RunResult& r) {
      ++answers;
      result = r;
    });
    EXPECT_EQ(answers, 0) << "answered inside the call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 10000));
    // One more turn of the loop gives a second, unwanted answer the chance to arrive before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(questions, heldFirst ? 3 : 0);
    EXPECT_EQ(result->error, "Unable to find application nothere");
    EXPECT_EQ(result->text, result->error);
    EXPECT_EQ(result->outcome.kind, Kind::NotRun);
    EXPECT_EQ(result->tally, Tally::None);
  }
}

struct HeldCase {
  const char* what;
  std::optional<Hold> heldBy;
  bool readOnly;
  int questions;  // how often the run asks whether the file is held
};

TEST_F(SpamAssassinRunTest, WaitsWhileTheFileIsHeldAndScansItOnceFree) {
  const HeldCase cases[] = {
      {"a free file", {}, false, 1},
      {"held open for writing, released after the third question", Hold::OpenForWriting, false, 4},
      {"flock'd, released after the third question", Hold::Flock, false, 4},
      {"fcntl-locked, released after the third question", Hold::FcntlLock, false, 4},
      {"read-only, held by nobody", {}, true, 1},
  };
  for (const auto& c : cases) {
    const std::string path = home.write("m.msg", "message");
    ::chmod(path.c_str(), c.readOnly ? 0444 : 0644);
    std::optional<test::FileHolder> holder;
    if (c.heldBy) holder.emplace(path, *c.heldBy);
    classifier.messages.clear();
    int questions = 0;
    bool loopRan = false;
    run.setHeldFileWait(1ms, [&](const std::string& p) {
      // The state is read before the holder lets go, so the third question still answers "held"
      // and the fourth is the first to find the file free. That is why the released cases expect 4
      // questions and the free ones 1.
      const bool held = IsFileInUse(p);
      if (++questions == 3 && holder) {
        EXPECT_TRUE(loopRan) << c.what << ": the event loop stood still while waiting";
        EXPECT_TRUE(held) << c.what;
        EXPECT_TRUE(classifier.messages.empty()) << c.what << ": scanned while held";
        holder->release();
      }
      return held;
    });

    QTimer::singleShot(0, [&] { loopRan = true; });  // due at the first turn of the loop after the first question
    const auto result = test::RunAndWait(run, path);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->text, "SpamAssassin processing completed") << c.what;
    EXPECT_EQ(questions, c.questions) << c.what;
    EXPECT_EQ(classifier.messages, std::vector<std::string>{"message"}) << c.what;
  }
}

// A file held past the wait is never scanned half-written: it goes back to the queue, and after
// ten such passes it waits for a later try, neither counted nor final.
TEST_F(SpamAssassinRunTest, AFileHeldPastTheWaitIsQueuedAgainNotScanned) {
  const std::string path = home.write("m.msg", "half a mess");
  int questions = 0;
  // The probe counts and always answers "held", as the count is above 0 from the first call on. No
  // real lock is needed, and the run can end only by giving up.
  run.setHeldFileWait(1ms, [&](const std::string&) { return ++questions > 0; });
  // The same run and the same path serve all eleven passes, because the run has to remember how
  // often this file was put back. Passes 1 to 10 ask for a requeue; pass 11 sets held instead, and
  // the two flags are never set together.
  for (int pass = 1; pass <= 11; ++pass) {
    questions = 0;
    const auto result = test::RunAndWait(run, path);
    ASSERT_TRUE(result) << pass;
    EXPECT_EQ(questions, 182) << pass;
    EXPECT_EQ(result->requeue, pass <= 10) << pass;
    EXPECT_EQ(result->held, pass > 10) << pass;
    EXPECT_EQ(result->text,
              pass <= 10 ? "Message still in use; queued again." : "Message still in use; tried again later.");
    EXPECT_EQ(result->tally, Tally::None) << pass;
    EXPECT_EQ(result->outcome.kind, Kind::NotRun) << pass;
  }
  EXPECT_TRUE(classifier.messages.empty());
}

TEST_F(SpamAssassinRunTest, NoAnswerComesAfterTheRunIsGone) {
  const std::string path = home.write("m.msg", "message");
  bool answered = false;
  const std::function<bool(const std::string&)> probes[] = {
      [](const std::string&) { return true; },   // gone during the held-file wait
      [](const std::string&) { return false; },  // gone while the classifier works
  };
  for (const auto& probe : probes) {
    // The run is a separate object, so it can be destroyed while the fixture's classifier lives
    // on. An answer that the classifier still delivers must then find no callback to reach.
    auto doomed = std::make_unique<SpamAssassinRun>(setup.context, classifier);
    doomed->setHeldFileWait(1ms, probe);
    doomed->RunSpamAssassin(path, [&](const RunResult&) { answered = true; });
    doomed.reset();
    // Timers run in the order they fall due: this one comes after any answer still on its way.
    bool later = false;
    // Five milliseconds lie beyond the 1 ms held-file wait, so a timer left behind by the
    // destroyed run would have fired by then and set answered.
    QTimer::singleShot(5ms, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }));
  }
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace norvane
