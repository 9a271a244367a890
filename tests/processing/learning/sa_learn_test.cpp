// The sa-learn program and Bayes' counts with the real SpamAssassin, on a Bayes database of the
// test's own (bayes_path in its preferences), and the program's failures with stand-ins.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QProcess>

#include "processing/learning/bayes_counts.h"
#include "processing/learning/sa_learn_program.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

// Gives each home a Bayes database of its own, so the counts start empty and the database of the
// user running the tests is not touched.
TIniRec SettingsIn(const test::TempHome& home) {
  TIniRec settings;
  settings.ExePath = "/usr/bin/spamassassin";
  settings.ConfigDir = "/usr/share/spamassassin";
  settings.UserPrefs = home.write("prefs", "bayes_path " + home.file("bayes") + "\n");
  settings.ScanTimeout = 120;
  return settings;
}

// The descriptor is closed on exec, so a program started later does not inherit it by accident;
// UniqueFd owns it from here.
UniqueFd Open(const std::string& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

// What learn() answered, once it did.
std::optional<std::string> Learn(SaLearnProgram& learner, const std::string& path, Lesson lesson) {
  // Stays empty until the callback runs, so a learner that never answers gives nullopt, which
  // differs from the empty string of a success.
  std::optional<std::string> answer;
  learner.learn(Open(path), lesson, "ann", [&](const std::string& failure) { answer = failure; });
  // Callers rely on the answer coming from the event loop, after learn() has returned.
  EXPECT_FALSE(answer) << "answered inside learn()";
  test::WaitFor([&] { return answer.has_value(); }, std::chrono::seconds(120));
  return answer;
}

TEST(SaLearn, TeachesTheScansBayesAndRelearnsAMessageTheOtherWay) {
  if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed here";
  const test::TempHome home;
  const TIniRec settings = SettingsIn(home);
  EXPECT_EQ(DumpBayesCounts(settings), std::nullopt) << "no database yet";
  const std::string message = home.write("m", test::HamMessage());
  SaLearnProgram learner(settings);

  // The sample is a ham message taught as spam on purpose: the lesson given decides the class, not
  // what the text looks like.
  EXPECT_EQ(Learn(learner, message, Lesson::Spam), "");
  const auto spam = DumpBayesCounts(settings);
  ASSERT_TRUE(spam);
  EXPECT_EQ(spam->spam, 1);
  EXPECT_EQ(spam->ham, 0);
  EXPECT_GT(spam->tokens, 0);

  // The same message taught again moves from one count to the other, from 1 spam and 0 ham to 0
  // spam and 1 ham, instead of being counted twice.
  EXPECT_EQ(Learn(learner, message, Lesson::Ham), "");
  const auto ham = DumpBayesCounts(settings);
  ASSERT_TRUE(ham);
  EXPECT_EQ(ham->spam, 0) << "the spam it was taught before is forgotten";
  EXPECT_EQ(ham->ham, 1);
}

// A message Norvane marked is learned as the user knows it: sa-learn takes SpamAssassin's markup
// off, whether it only added headers or wrapped the original as an attachment with a report.
TEST(SaLearn, AMarkedMessageTeachesWhatItsOriginalTeaches) {
  if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed here";
  const test::TempHome home;
  const std::string original = home.write("original", test::HamMessage());
  // Teaches one message to an empty database and returns how many tokens it left there. Equal
  // numbers mean the markup added none. Without counts it gives -1, which cannot equal the
  // expected value, asserted to be above zero.
  const auto tokensLearned = [&](const std::string& message, const std::string& name) {
    const test::TempHome bayes;
    TIniRec settings = SettingsIn(bayes);
    SaLearnProgram learner(settings);
    EXPECT_EQ(Learn(learner, message, Lesson::Spam), "") << name;
    const auto counts = DumpBayesCounts(settings);
    return counts ? counts->tokens : -1;
  };
  const std::int64_t expected = tokensLearned(original, "original");
  ASSERT_GT(expected, 0);
  // With report_safe 0 the markup is added as headers; with 1 the original is wrapped as an
  // attachment.
  for (const char* reportSafe : {"0", "1"}) {
    SCOPED_TRACE(reportSafe);
    // Marked as the scan marks it, whatever the score.
    const std::string prefs = home.write(std::string("mark") + reportSafe,
                                         std::string("required_score -100\nreport_safe ") + reportSafe + "\n");
    QProcess mark;
    mark.setStandardInputFile(QString::fromStdString(original));
    // -L keeps the run to local tests, so marking needs no network.
    mark.start("/usr/bin/spamassassin", {"-L", "-p", QString::fromStdString(prefs)});
    ASSERT_TRUE(mark.waitForFinished(120000));
    const std::string marked = home.write(std::string("marked") + reportSafe, mark.readAllStandardOutput().toStdString());
    // Without this check an unmarked output would pass the comparison below for the wrong reason.
    ASSERT_NE(test::ReadFile(marked).find("X-Spam-Flag: YES"), std::string::npos);
    EXPECT_EQ(tokensLearned(marked, "marked"), expected);
  }
}

TEST(SaLearn, FailuresAreSaid) {
  const test::TempHome home;
  TIniRec settings = SettingsIn(home);
  const std::string message = home.write("m", "Subject: x\n\nx\n");
  // A signal is reported the way a shell does it, as 128 plus its number: kill -9 gives 137. The
  // first two rows run with a timeout of 0 and still report their exit code, so 0 does not expire
  // at once. In the last row exec makes the sleep the very process that has to be stopped.
  const struct {
    const char* what;
    const char* body;
    int timeout;
    const char* failure;
  } cases[] = {
      {"an error exit", "cat >/dev/null; exit 74", 0, "sa-learn failed (exit code 74)."},
      {"killed", "kill -9 $$", 0, "sa-learn failed (exit code 137)."},
      {"hung", "exec sleep 30", 1, "sa-learn timed out after 1 s."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempHome bin;
    test::WriteScript(bin.path(), "sa-learn", c.body);
    // No such file is written: the path serves to find sa-learn in the same directory.
    settings.ExePath = bin.file("spamassassin");
    settings.ScanTimeout = c.timeout;
    SaLearnProgram learner(settings);
    EXPECT_EQ(Learn(learner, message, Lesson::Spam), c.failure);
  }
  // With no sa-learn to start there is nothing to wait for, so the failure is thrown from the call
  // itself and the callback is not used. Reading the counts fails the same way instead of passing
  // for an empty database.
  const test::TempHome empty;
  settings.ExePath = empty.file("spamassassin");
  SaLearnProgram learner(settings);
  EXPECT_THROW(learner.learn(Open(message), Lesson::Ham, {}, [](const std::string&) {}), NorvaneError);
  EXPECT_THROW(DumpBayesCounts(settings), NorvaneError);
}

TEST(SaLearn, TheMessageIsItsStandardInputAndTheArgumentsAreTheScans) {
  const test::TempHome home;
  TIniRec settings = SettingsIn(home);
  const test::TempHome bin;
  test::WriteScript(bin.path(), "sa-learn", "printf '%s\\n' \"$@\" > " + home.file("args") + "; cat > " +
                                                home.file("input") + "; echo noise");
  settings.ExePath = bin.file("spamassassin");
  settings.ConfigDir = "/etc/with space";
  const std::string message = home.write("m", "Subject: x\n\nbytes\n");
  SaLearnProgram learner(settings);
  EXPECT_EQ(Learn(learner, message, Lesson::Ham), "");
  // The message's path is not among the arguments, since the bytes come through standard input.
  EXPECT_EQ(test::ReadFile(home.file("args")), "--ham\n-C\n/etc/with space\n-p\n" + settings.UserPrefs + "\n");
  EXPECT_EQ(test::ReadFile(home.file("input")), "Subject: x\n\nbytes\n");
}

TEST(BayesMagic, ReadsTheCountsOrNothing) {
  // The count is the third column and the name at the end of the line says which one it is, so the
  // 3 of the version line is not taken for a count.
  const std::string dump =
      "0.000          0          3          0  non-token data: bayes db version\n"
      "0.000          0         12          0  non-token data: nspam\n"
      "0.000          0          7          0  non-token data: nham\n"
      "0.000          0       4096          0  non-token data: ntokens\n";
  const auto counts = ReadBayesMagic(dump);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->spam, 12);
  EXPECT_EQ(counts->ham, 7);
  EXPECT_EQ(counts->tokens, 4096);
  EXPECT_EQ(BayesCountsText(*counts), "Bayes has learned 12 spam and 7 ham, 4096 tokens.");
  // All three counts must be there and readable. The dump is empty, or cut off before the word
  // ntokens, or has an nspam line with "x" for its number ahead of the good one, or is no dump at
  // all; each gives nullopt, not partial counts.
  for (const std::string& broken :
       {std::string(), dump.substr(0, dump.find("ntokens")), std::string("0.000 0 x 0  non-token data: nspam\n") + dump,
        std::string("garbage\n")})
    EXPECT_EQ(ReadBayesMagic(broken), std::nullopt) << broken;
}

}  // namespace
}  // namespace norvane
