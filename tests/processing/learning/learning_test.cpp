// Learning from moves on real Maildir files and a real ledger, with a stand-in learner: which
// arrivals teach, that each move is taught once whatever reports it, that a restart resumes what
// was written down, and that failures are retried and finally given up.
#include "processing/learning/learning.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <filesystem>

#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

// Answers on the next turn of the loop: failures first, then learned. A gate held shut leaves
// the lesson in hand.
class StandInLearner final : public Learner {
 public:
  struct Taught {
    Lesson lesson;
    std::string bytes;
    std::string user;
  };
  // Reads the message to its end during the call, so the bytes recorded are those of the file as
  // handed over. done is not called from inside learn(), neither when holding nor otherwise.
  void learn(UniqueFd message, Lesson lesson, const std::string& user, Done done) override {
    char buffer[4096];
    std::string bytes;
    for (ssize_t n; (n = ::read(message.get(), buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    ++calls;
    if (holding) {
      // Captures everything by value, since the arguments are gone when a test runs it later. A
      // held lesson ignores failuresLeft and always ends as learned.
      held = [this, done, lesson, bytes, user] {
        taught.push_back({lesson, bytes, user});
        done("");
      };
      return;
    }
    // An empty string means learned, any other text is the failure. A failed call counts in calls
    // but adds nothing to taught.
    const std::string failure = failuresLeft > 0 ? "sa-learn failed (exit code 74)." : "";
    if (failuresLeft > 0)
      --failuresLeft;
    else
      taught.push_back({lesson, bytes, user});
    QTimer::singleShot(0, [done, failure] { done(failure); });
  }
  int failuresLeft = 0;
  bool holding = false;
  std::function<void()> held;  // finishes the lesson held
  int calls = 0;
  std::vector<Taught> taught;
};

// Store, settings, ledger and clock belong to the fixture and outlive each Learning made by
// make(). Making a second one over the same ledger is how the tests play a restart.
class LearningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty folder name is the INBOX, whose new/, cur/ and tmp/ lie directly in the store.
    for (const char* folder : {"", "/.Junk", "/.Trash", "/.Work"})
      for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(store + folder + sub);
    settings.DirToMonitor = store;
    settings.StoreLayout = kMaildirLayout;
    settings.LearnFromMoves = 1;
    settings.JunkFolders = ".Junk,.Spam";
    settings.TrashFolders = ".Trash,.Deleted Messages";
  }

  // A message Norvane judged where it was delivered.
  void handled(const std::string& relative, LedgerVerdict verdict, const std::string& user = {}) {
    const std::string path = home.write("store/" + relative, "Subject: " + relative + "\n\nbody\n");
    LedgerEntry entry;
    // The identity is read from the file just written, so the write has to come first. handled and
    // left are equal because nothing moved or rewrote the message.
    entry.handled = *IdentityOf(path);
    entry.left = entry.handled;
    entry.path = entry.leftPath = path;
    entry.verdict = verdict;
    entry.subject = relative;
    entry.user = user;
    ledger.record(entry, TotalsOf(verdict, false));
  }

  // The user moves it: a rename keeps the file, as the IMAP server's move does.
  void move(const std::string& from, const std::string& to, Learning& learning) {
    // The rename comes before the report, since arrived() is told the new place and the file must
    // already be there. Both names are relative to the store.
    std::filesystem::rename(store + "/" + from, store + "/" + to);
    learning.arrived(to);
  }

  // learner is set to point into the object the returned Learning owns, so it is valid only as
  // long as that Learning lives. A later call with the same variable redirects it to the new
  // learner, whose counts start at zero.
  std::unique_ptr<Learning> make(StandInLearner*& learner) {
    auto owned = std::make_unique<StandInLearner>();
    learner = owned.get();
    auto learning = std::make_unique<Learning>(settings, [this]() -> Ledger& { return ledger; }, clock, debug, std::move(owned));
    // One millisecond between attempts lets the retries run out within a test's wait.
    learning->retries().setPauses({std::chrono::milliseconds(1)});
    // The signals are connected before start(), so nothing reported while old lessons are resumed
    // can be missed.
    QObject::connect(learning.get(), &Learning::learned,
                     [this](const AnalysedMessage& message, Lesson) { shown.push_back(message); });
    QObject::connect(learning.get(), &Learning::warning, [this](const std::string& text) { warnings.push_back(text); });
    learning->start();
    return learning;
  }

  // Must stay ahead of store and ledger: members are initialised in the order declared, and both
  // take their paths from it.
  test::TempHome home;
  const std::string store = home.path() + "/store";
  TIniRec settings;
  Ledger ledger{home.path() + "/norvane.db"};
  // Stands still, so the time a lesson is learned at and the time the history is asked for are the
  // same.
  test::FixedClock clock{QDateTime::fromMSecsSinceEpoch(1773100800000)};
  DebugLog debug{false, "", clock};
  std::vector<AnalysedMessage> shown;
  std::vector<std::string> warnings;
};

TEST_F(LearningTest, MovesIntoAndOutOfJunkTeachOnceEachAndFlagChangesNothing) {
  handled("new/1.host", LedgerVerdict::Ham, "ann");
  StandInLearner* learner = nullptr;
  auto learning = make(learner);

  // From new/ to cur/ within the INBOX the folder stays the same, so this arrival teaches nothing.
  move("new/1.host", "cur/1.host:2,S", *learning);  // read in place
  move("cur/1.host:2,S", ".Junk/cur/1.host:2,S", *learning);
  learning->arrived(".Junk/cur/1.host:2,S");  // the same move reported again
  // The loop has not run since the move into Junk, so the answer to that lesson is still to come
  // when the file gets its new flag.
  move(".Junk/cur/1.host:2,S", ".Junk/cur/1.host:2,ST", *learning);  // flagged in Junk
  ASSERT_TRUE(test::WaitFor([&] { return learning->idle(); }));
  ASSERT_EQ(learner->taught.size(), 1u);
  EXPECT_EQ(learner->taught[0].lesson, Lesson::Spam);
  EXPECT_EQ(learner->taught[0].bytes, "Subject: new/1.host\n\nbody\n");  // the message, unchanged
  EXPECT_EQ(learner->taught[0].user, "ann") << "taught for the user whose mail it is";
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Result, "Learned as spam: moved to Junk");
  // The name at the time the lesson was handed over, although the file is called 1.host:2,ST by
  // now.
  EXPECT_EQ(shown[0].MessagePath, store + "/.Junk/cur/1.host:2,S");
  EXPECT_EQ(shown[0].Subject, "new/1.host");
  EXPECT_EQ(shown[0].User, "ann");

  // The lesson learned last now counts for more than the ham verdict: a message learned as spam
  // that leaves Junk teaches ham.
  move(".Junk/cur/1.host:2,ST", "cur/1.host:2,ST", *learning);  // changed their mind
  ASSERT_TRUE(test::WaitFor([&] { return shown.size() == 2; }));
  EXPECT_EQ(learner->taught[1].lesson, Lesson::Ham);
  EXPECT_EQ(shown.back().Result, "Learned as ham: moved out of Junk");

  move("cur/1.host:2,ST", ".Trash/cur/1.host:2,ST", *learning);
  ASSERT_TRUE(test::WaitFor([&] { return learning->idle(); }));
  EXPECT_EQ(learner->taught.size(), 2u) << "a move to Trash teaches nothing";
  const LearnedTotals totals = ReadLearnedTotals(ledger);
  // The totals count lessons and not messages: the one message adds one to each side, and
  // relearning it does not take the spam back.
  EXPECT_EQ(totals.spam, 1);
  EXPECT_EQ(totals.ham, 1);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(LearningTest, OnlyMovesOfJudgedMessagesBetweenTheRightFoldersTeach) {
  const struct {
    const char* what;
    LedgerVerdict verdict;
    const char* delivered;
    const char* movedTo;
    std::optional<Lesson> lesson;
  } cases[] = {
      {"spam Norvane left in INBOX, moved to a folder", LedgerVerdict::Spam, "new/a", ".Work/cur/a", Lesson::Ham},
      {"spam moved to Trash", LedgerVerdict::Spam, "new/b", ".Trash/new/b", std::nullopt},
      {"ham moved to a folder", LedgerVerdict::Ham, "new/c", ".Work/cur/c", std::nullopt},
      {"ham delivered into Junk, read there", LedgerVerdict::Ham, ".Junk/new/d", ".Junk/cur/d:2,S", std::nullopt},
      {"a failed scan moved into Junk", LedgerVerdict::Failed, "new/e", ".Junk/cur/e", std::nullopt},
      {"ham moved into tmp/, no message place", LedgerVerdict::Ham, "new/f", ".Junk/tmp/f", std::nullopt},
  };
  // The rows share one ledger and store, so each uses a file name of its own and gets a new
  // Learning.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    handled(c.delivered, c.verdict);
    StandInLearner* learner = nullptr;
    auto learning = make(learner);
    move(c.delivered, c.movedTo, *learning);
    ASSERT_TRUE(test::WaitFor([&] { return learning->idle(); }));
    ASSERT_EQ(learner->taught.size(), c.lesson ? 1u : 0u);
    if (c.lesson) {
      EXPECT_EQ(learner->taught[0].lesson, *c.lesson);
    }
  }

  // The setting is changed before make(), which hands the settings to the new Learning.
  settings.LearnFromMoves = 0;
  handled("new/g", LedgerVerdict::Ham);
  StandInLearner* learner = nullptr;
  auto learning = make(learner);
  move("new/g", ".Junk/cur/g", *learning);
  // Needs no wait: with learning on, a move like this one reaches the learner inside arrived().
  EXPECT_EQ(learner->calls, 0) << "learning is off";
}

// Norvane moved the spam into the user's Junk itself: the user taking it out teaches ham.
TEST_F(LearningTest, SpamNorvaneMovedIntoJunkTeachesHamWhenTakenOut) {
  // Written out by hand because handled() records a message that stayed where it was delivered.
  // Here the verdict belongs to the INBOX path while the place it was left in is Junk.
  const std::string delivered = home.write("store/new/m", "spam\n");
  LedgerEntry entry;
  // Has to be read before the rename, after which nothing stands at the delivered path.
  entry.handled = *IdentityOf(delivered);
  std::filesystem::rename(delivered, store + "/.Junk/new/m");
  entry.left = IdentityOf(store + "/.Junk/new/m");
  entry.leftPath = store + "/.Junk/new/m";
  entry.path = delivered;
  entry.verdict = LedgerVerdict::Spam;
  ledger.record(entry, TotalsOf(LedgerVerdict::Spam, false));
  StandInLearner* learner = nullptr;
  auto learning = make(learner);

  // Reading it in Junk moves the known place along to the new name without a lesson; the next move
  // is then judged as one out of Junk.
  move(".Junk/new/m", ".Junk/cur/m:2,S", *learning);
  move(".Junk/cur/m:2,S", "cur/m:2,S", *learning);
  ASSERT_TRUE(test::WaitFor([&] { return learning->idle(); }));
  ASSERT_EQ(learner->taught.size(), 1u);
  EXPECT_EQ(learner->taught[0].lesson, Lesson::Ham);
}

// The inner block ends with the lesson still held, so its Learning is destroyed before done was
// ever called. The lesson is written in the ledger but not finished, and the next start() takes it
// up.
TEST_F(LearningTest, ALessonInHandAtAStopIsTaughtOnceAfterTheRestart) {
  handled("new/1", LedgerVerdict::Ham, "bob");
  {
    StandInLearner* learner = nullptr;
    auto learning = make(learner);
    learner->holding = true;
    move("new/1", ".Junk/cur/1", *learning);
    EXPECT_EQ(learner->calls, 1);
  }
  StandInLearner* learner = nullptr;
  auto learning = make(learner);
  ASSERT_TRUE(test::WaitFor([&] { return learner->taught.size() == 1; }));
  EXPECT_EQ(learner->taught[0].user, "bob") << "the user is written down with the lesson";
  // The file already lies where the ledger last knew it, so the repeated report adds no second
  // lesson.
  learning->arrived(".Junk/cur/1");  // the catch-up of the restart reports the move again
  ASSERT_TRUE(test::WaitFor([&] { return learning->idle(); }));
  EXPECT_EQ(learner->taught.size(), 1u);
  EXPECT_EQ(ReadLearnedTotals(ledger).spam, 1);

  // Calls would be above zero on return if an unfinished lesson were still written down, since
  // start() has already run.
  auto again = make(learner);  // and nothing is left to resume
  EXPECT_EQ(learner->calls, 0);
}

TEST_F(LearningTest, AFailedLessonIsRetriedAndGivenUpAfterTooManyFailures) {
  handled("new/1", LedgerVerdict::Ham);
  handled("new/2", LedgerVerdict::Spam);
  StandInLearner* learner = nullptr;
  auto learning = make(learner);
  // Three failures and then one success make the four calls expected below, and no warning is
  // given for failures that a retry cures.
  learner->failuresLeft = 3;
  move("new/1", ".Junk/cur/1", *learning);
  ASSERT_TRUE(test::WaitFor([&] { return learner->taught.size() == 1; }));
  EXPECT_EQ(learner->calls, 4);
  EXPECT_TRUE(warnings.empty());

  // As many failures as the schedule allows, so the last permitted attempt fails too and the
  // lesson ends in a warning with nothing taught.
  learner->failuresLeft = RetrySchedule::kMaxFailures;
  move("new/2", ".Work/cur/2", *learning);
  ASSERT_TRUE(test::WaitFor([&] { return !warnings.empty(); }));
  EXPECT_NE(warnings[0].find("Gave up learning"), std::string::npos) << warnings[0];
  EXPECT_EQ(learner->calls, 4 + RetrySchedule::kMaxFailures);
  EXPECT_EQ(ReadLearnedTotals(ledger).ham, 0);

  auto restarted = make(learner);
  EXPECT_EQ(learner->calls, 0) << "a lesson given up is not resumed";
}

// The History chart counts a lesson in the step it was learned in, apart from the messages.
TEST_F(LearningTest, ALessonCountsInTheHistoryStepItWasLearnedIn) {
  handled("new/1", LedgerVerdict::Ham);  // handled at the epoch, long before the steps shown
  StandInLearner* learner = nullptr;
  auto learning = make(learner);
  move("new/1", ".Junk/cur/1", *learning);
  ASSERT_TRUE(test::WaitFor([&] { return shown.size() == 1; }));
  const std::int64_t now = clock.now().toMSecsSinceEpoch();
  // Asks for 24 hourly steps ending now; the lesson falls in the last one. The message itself was
  // handled outside them, so the other counts there stay zero.
  const std::vector<HistoryBucket> hours = ledger.history(HistoryStep::Hour, 24, now);
  EXPECT_EQ(hours.back().counts, (VerdictCounts{.learned = 1}));
  // Written as hour + 1 < size() so that the last step is left out and an empty list cannot wrap
  // the unsigned size below zero.
  for (size_t hour = 0; hour + 1 < hours.size(); ++hour) EXPECT_EQ(hours[hour].counts, VerdictCounts{}) << hour;
}

TEST_F(LearningTest, AMessageReadBeforeItsTurnIsLearnedUnderItsNewName) {
  handled("new/1", LedgerVerdict::Ham);
  handled("new/2", LedgerVerdict::Ham);
  StandInLearner* learner = nullptr;
  auto learning = make(learner);
  learner->holding = true;
  // The learner takes one lesson at a time, so holding this one keeps the next in the queue while
  // its file is renamed.
  move("new/2", ".Junk/cur/2", *learning);  // in hand
  move("new/1", ".Junk/cur/1", *learning);  // waits
  move(".Junk/cur/1", ".Junk/cur/1:2,S", *learning);
  // Opened before held() runs: finishing the first lesson lets the second reach learn(), which
  // would otherwise be held as well and never finish.
  learner->holding = false;
  learner->held();
  ASSERT_TRUE(test::WaitFor([&] { return learning->idle(); }));
  ASSERT_EQ(learner->taught.size(), 2u);
  // The second lesson is read through the name the file has when its turn comes; the path it was
  // queued with no longer exists.
  EXPECT_EQ(learner->taught[1].bytes, "Subject: new/1\n\nbody\n");
  EXPECT_EQ(shown.back().MessagePath, store + "/.Junk/cur/1:2,S");
  EXPECT_EQ(ReadLearnedTotals(ledger).spam, 2);
}

TEST_F(LearningTest, AMessageGoneBeforeItsTurnOrALinkTeachesNothing) {
  handled("new/1", LedgerVerdict::Ham);
  StandInLearner* learner = nullptr;
  auto learning = make(learner);
  learner->holding = true;
  handled("new/2", LedgerVerdict::Ham);
  move("new/2", ".Junk/cur/2", *learning);  // in hand
  move("new/1", ".Junk/cur/1", *learning);  // waits
  // The lesson is already written down at this point, so it has to be dropped from the ledger as
  // well as from the queue. The restart at the end checks that.
  std::filesystem::remove(store + "/.Junk/cur/1");
  learner->holding = false;
  learner->held();
  ASSERT_TRUE(test::WaitFor([&] { return learning->idle(); }));
  // A link to a handled message is no message of the store's.
  handled("new/3", LedgerVerdict::Ham);
  // Following the link would find the identity of a judged message and read its arrival in Junk as
  // a spam lesson. The link itself must be looked at instead.
  std::filesystem::create_symlink(store + "/new/3", store + "/.Junk/cur/3");
  learning->arrived(".Junk/cur/3");
  ASSERT_TRUE(test::WaitFor([&] { return learning->idle(); }));
  // The one call is for new/2; neither the removed message nor the link got as far as the learner.
  EXPECT_EQ(learner->calls, 1);
  EXPECT_EQ(learner->taught.size(), 1u);
  EXPECT_TRUE(warnings.empty());
  auto restarted = make(learner);
  EXPECT_EQ(learner->calls, 0) << "the lesson of the message gone is not resumed";
}

}  // namespace
}  // namespace norvane
