// spamd's TELL: the request and the reading of its answer, and a real spamd that learns only once
// it allows it, on a Bayes database of the test's own.
#include "processing/learning/spamd_tell.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "processing/learning/bayes_counts.h"
#include "processing/learning/learning.h"
#include "processing/learning/lesson_book.h"
#include "testsupport/spamd_support.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

// A directory spamd's children (nobody, when the test runs as root) may write their Bayes into.
void MakeDirectoryForSpamd(const std::string& path) {
  // Mode 0755 lets only the owner write. Without root the test's user owns the directory already
  // and has no right to chown it, so the function ends early.
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
  if (::geteuid() != 0) return;
  const passwd* nobody = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  // A fatal assertion leaves only this helper; the calling test runs on.
  ASSERT_TRUE(nobody && nogroup);
  ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
}

// Bayes' counts of the database at prefix, read as --stats reads them.
std::optional<BayesCounts> CountsAt(const test::TempHome& home, const std::string& prefix) {
  TIniRec dump;
  dump.ExePath = "/usr/bin/spamassassin";
  dump.ConfigDir = "/usr/share/spamassassin";
  // The hash of the prefix goes into the file name so that two databases read in one test, such as
  // ann's and bob's, get a preferences file each. bayes_path is a prefix, not a file: SpamAssassin
  // appends its own endings to it.
  dump.UserPrefs = home.write("prefs-" + std::to_string(std::hash<std::string>{}(prefix)), "bayes_path " + prefix + "\n");
  return DumpBayesCounts(dump);
}

TEST(SpamdTell, TheRequestHead) {
  // An empty user leaves the User line out altogether.
  EXPECT_EQ(SpamdTellRequestHead(Lesson::Spam, 12, ""),
            "TELL SPAMC/1.5\r\nMessage-class: spam\r\nSet: local\r\nContent-length: 12\r\n\r\n");
  EXPECT_EQ(SpamdTellRequestHead(Lesson::Ham, 3, "ann"),
            "TELL SPAMC/1.5\r\nMessage-class: ham\r\nSet: local\r\nContent-length: 3\r\nUser: ann\r\n\r\n");
  // A line break in the user's name would start a header line of its own, here a second Set. The
  // whole User line is dropped, not cut down to ann.
  EXPECT_EQ(SpamdTellRequestHead(Lesson::Ham, 3, "ann\r\nSet: remote"),
            "TELL SPAMC/1.5\r\nMessage-class: ham\r\nSet: local\r\nContent-length: 3\r\n\r\n");
}

TEST(SpamdTell, TheAnswerSaysWhetherItLearned) {
  // Success needs both the code 0 and the DidSet line: EX_OK alone still counts as not learned. A
  // first line without its line end is no whole answer, whatever it has said so far.
  const struct {
    const char* answer;
    const char* failure;
  } cases[] = {
      {"SPAMD/1.1 0 EX_OK\r\nDidSet: local\r\n\r\n", ""},
      {"SPAMD/1.0 69 Service Unavailable: TELL commands are not enabled, set the --allow-tell switch.\r\n",
       "spamd at h: SPAMD/1.0 69 Service Unavailable: TELL commands are not enabled, set the --allow-tell switch."},
      {"SPAMD/1.1 0 EX_OK\r\n\r\n", "spamd at h: it did not learn the message."},
      {"HTTP/1.1 400 Bad Request\r\n", "spamd at h: not spamd's answer: HTTP/1.1 400 Bad Request"},
      {"SPAMD/1.1 0 EX", "spamd at h: no whole answer to TELL."},
      {"", "spamd at h: no whole answer to TELL."},
  };
  // An empty text means learned; h is the host name that each failure text carries.
  for (const auto& c : cases) EXPECT_EQ(SpamdTellFailure(c.answer, "h"), c.failure) << c.answer;
}

TEST(SpamdTell, ARefusedLessonIsRetriedAndLearnedOnceSpamdAllowsIt) {
  if (!test::HaveSpamd()) GTEST_SKIP() << "spamd is not installed here";
  test::TempHome home;
  // spamd's children run as nobody: the Bayes database must be theirs to write.
  const std::string bayes = home.file("bayes");
  ::chmod(home.path().c_str(), 0755);
  MakeDirectoryForSpamd(bayes);
  // Both servers get this option, so the lesson refused by the first and learned by the second
  // would show up in the same counts.
  const std::string bayesOption = "--cf=bayes_path " + bayes + "/bayes";
  // Started without --allow-tell, so it refuses each TELL. It is held by pointer so that it can be
  // ended midway, before the second server starts.
  auto refusing = std::make_unique<test::SpamdServer>(nullptr, std::string(), std::vector<std::string>{bayesOption});
  ASSERT_EQ(refusing->error(), "");

  const std::string store = home.path() + "/store";
  // The empty name is the store's own inbox; it and .Junk each need the three directories of a
  // Maildir.
  for (const char* folder : {"", "/.Junk"})
    for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(store + folder + sub);
  TIniRec settings;
  settings.DirToMonitor = store;
  settings.StoreLayout = kMaildirLayout;
  settings.LearnFromMoves = 1;
  settings.JunkFolders = ".Junk";
  settings.SpamdHosts = refusing->tcpHost();
  settings.ScanTimeout = 60;
  Ledger ledger(home.file("norvane.db"));
  const std::string delivered = home.write("store/new/1", test::HamMessage());
  LedgerEntry entry;
  // The later rename keeps device, inode, size and mtime, so the file found in .Junk can be
  // matched to this row and its Ham verdict.
  entry.handled = *IdentityOf(delivered);
  entry.path = delivered;
  entry.verdict = LedgerVerdict::Ham;
  ledger.record(entry, TotalsOf(LedgerVerdict::Ham, false));
  const test::FixedClock clock{QDateTime::currentDateTime()};
  const DebugLog debug{false, "", clock};
  Learning learning(settings, [&]() -> Ledger& { return ledger; }, clock, debug);
  // An hour is far longer than the test waits, so no second try comes by itself between the
  // refusal and dueNow below.
  learning.retries().setPauses({std::chrono::hours(1)});
  std::vector<Lesson> learned;
  QObject::connect(&learning, &Learning::learned, [&](const AnalysedMessage&, Lesson lesson) { learned.push_back(lesson); });

  // What a mail server does when a user moves a read message to Junk: it goes to cur under a name
  // with the S (seen) flag.
  std::filesystem::rename(delivered, store + "/.Junk/cur/1:2,S");
  learning.arrived(".Junk/cur/1:2,S");
  ASSERT_TRUE(test::WaitFor([&] { return learning.idle(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(learned.empty()) << "refused";
  // A new LessonBook on the same ledger sees the lesson, so it waits in the ledger and not just in
  // the memory of learning.
  const std::vector<PendingLesson> waiting = LessonBook([&]() -> Ledger& { return ledger; }).pending();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].failures, 1);

  // The first spamd ends before the second opens the same Bayes database.
  refusing.reset();
  const test::SpamdServer allowing(nullptr, {}, {"--allow-tell", bayesOption});
  ASSERT_EQ(allowing.error(), "");
  // The second spamd may listen at another address. The change is made in the object learning was
  // built on, and the retry has to see it.
  settings.SpamdHosts = allowing.tcpHost();
  learning.retries().dueNow();  // the hour has passed
  ASSERT_TRUE(test::WaitFor([&] { return learned.size() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(learned[0], Lesson::Spam);

  const auto counts = CountsAt(home, bayes + "/bayes");
  ASSERT_TRUE(counts);
  // Two tries but one lesson: the refused one must have left nothing in the database.
  EXPECT_EQ(counts->spam, 1);
  EXPECT_EQ(counts->ham, 0);
}

// A spamd that keeps each user's Bayes apart learns a lesson in the database of the user whose
// mail it is, the one that user's scans read.
TEST(SpamdTell, ALessonIsLearnedInTheBayesOfTheMessagesUser) {
  if (!test::HaveSpamd()) GTEST_SKIP() << "spamd is not installed here";
  test::TempHome home;
  ::chmod(home.path().c_str(), 0755);
  const std::string users = home.file("users");
  MakeDirectoryForSpamd(users);
  for (const char* user : {"ann", "bob"}) MakeDirectoryForSpamd(users + "/" + user);
  const test::SpamdServer spamd(nullptr, users, {"--allow-tell"});
  ASSERT_EQ(spamd.error(), "");
  TIniRec settings;
  // This lesson goes over the Unix socket, the one in the test above over TCP.
  settings.SpamdHosts = spamd.socketPath();
  settings.ScanTimeout = 60;
  SpamdTell tell(settings);
  const std::string message = home.write("message", test::GtubeMessage());
  // Three states: unset while no answer has come, empty once the lesson is learned, else the
  // reason it failed.
  std::optional<std::string> failure;
  tell.learn(UniqueFd(::open(message.c_str(), O_RDONLY | O_CLOEXEC)), Lesson::Spam, "ann",
             [&](const std::string& text) { failure = text; });
  ASSERT_TRUE(test::WaitFor([&] { return failure.has_value(); }, std::chrono::seconds(60)));
  ASSERT_EQ(*failure, "");

  const auto ann = CountsAt(home, users + "/ann/bayes");
  ASSERT_TRUE(ann) << "ann's own database holds the lesson";
  EXPECT_EQ(ann->spam, 1);
  const auto bob = CountsAt(home, users + "/bob/bayes");
  // Bob's database may be missing or empty; either shows that ann's lesson did not reach him.
  EXPECT_TRUE(!bob || bob->spam + bob->ham == 0) << "bob's learned nothing";
}

}  // namespace
}  // namespace norvane
