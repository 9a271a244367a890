/*
 * Checks how a scan's outcome and the classifier's output file turn into a verdict on a stored
 * message. The tests put both files into a temporary home, call AnalyseResult and compare the
 * verdict, the files and the logs. AnalyseResult only returns the tally and the log record, so the
 * suite on real output counts and records them itself. Its one long test changes settings step by
 * step, and each step builds on those before it.
 */
#include "processing/verdict/analyse_result.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "processing/verdict/points.h"
#include "testsupport/testsupport.h"
#include "testsupport/verdict_support.h"
#include "tools/norvane_error.h"
#include "tools/text_utils.h"

namespace norvane {
namespace {

using test::FileExists;
using test::ReadFile;

// Read as an answer this would mean spam, 12.3 points against 5.0, so a message left alone shows
// that the file was not used.
const std::string kSpamOutput = "From: a\nX-Spam-Flag: YES\nX-Spam-Status: Yes, hits=12.3 required=5.0\n\nbody\n";

TEST(AnalyseResult, NoVerdictWithoutACompletedScan) {
  const struct {
    ScanOutcome outcome;
    const char* result;
    // A failed scan has its output deleted, while a scan that never ran leaves the file where it
    // is. The outcome's text becomes the verdict's text, except that an empty one is replaced by
    // "No SpamAssassin output file found."
    bool outputRemoved;
  } cases[] = {
      {{ScanOutcome::Kind::Failed, "SpamAssassin failed (exit code 70)."}, "SpamAssassin failed (exit code 70).", true},
      {{ScanOutcome::Kind::Failed, "SpamAssassin wrote no output."}, "SpamAssassin wrote no output.", true},
      // An output file left from another message must not judge this one.
      {{ScanOutcome::Kind::NotRun, ""}, "No SpamAssassin output file found.", false},
      {{ScanOutcome::Kind::NotRun, "Message skipped due file size"}, "Message skipped due file size", false},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    test::VerdictRig rig(home);
    const std::string message = home.write("store/X.msg", "original");
    const std::string output = home.write("work/sa.tmp", kSpamOutput);
    const MessageFile scanned = test::Scanned(message);
    const Verdict verdict = AnalyseResult(rig.ctx, message, c.outcome, output, &scanned);
    EXPECT_EQ(verdict.text, c.result);
    EXPECT_EQ(ReadFile(message), "original") << c.result;
    EXPECT_EQ(FileExists(output), !c.outputRemoved) << c.result;
    EXPECT_EQ(verdict.tally, Tally::Skipped) << c.result;
    // Without a record there is nothing to log, and the message is tallied as skipped, neither
    // spam nor ham.
    EXPECT_FALSE(verdict.record) << c.result;
    EXPECT_FALSE(FileExists(rig.settings.LogFile)) << c.result;
  }
}

TEST(AnalyseResult, UnreadableOutputRaisesAndTouchesNothing) {
  test::TempHome home;
  test::VerdictRig rig(home);
  const std::string message = home.write("store/X.msg", "original");
  const MessageFile scanned = test::Scanned(message);
  // The outcome says Completed, so the call gets as far as reading the output. The error is thrown
  // instead of being turned into a verdict.
  EXPECT_THROW(AnalyseResult(rig.ctx, message, {ScanOutcome::Kind::Completed, ""}, home.file("work"), &scanned),
               NorvaneError);
  EXPECT_EQ(ReadFile(message), "original");
}

TEST(AnalyseResult, TracesMessageAndResultInDebugLog) {
  for (const bool debugMode : {true, false}) {
    test::TempHome home;
    test::VerdictRig rig(home, debugMode);
    const std::string message = home.write("store/X.msg", "original");
    const std::string output = home.write("work/sa.tmp", "Subject: hi\nX-Spam-Status: No, hits=0.1\n\n");
    const MessageFile scanned = test::Scanned(message);
    AnalyseResult(rig.ctx, message, {ScanOutcome::Kind::Completed, ""}, output, &scanned);
    const std::string date = DateTimeText(rig.clock.now());
    if (debugMode) {
      // Both lines carry the same time because the rig's clock stands still. With debug mode off
      // the file is not even created.
      EXPECT_EQ(ReadFile(rig.paths.DebugLogFile),
                date + " Analysis message: " + message + "\r\n" + date + " Analysis result: Non spam message.\r\n");
    } else {
      EXPECT_FALSE(FileExists(rig.paths.DebugLogFile));
    }
  }
}

// The real classifier's output, made once for the suite: each run takes seconds.
class RealSpamAssassin : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaving here keeps both outputs empty, which SetUp takes as the sign to skip. A run that
    // gave no output ends the same way.
    if (!test::HaveSpamAssassin()) return;
    const test::TempHome scratch;
    gtube_ = test::RealSpamAssassinOutput(test::GtubeMessage(), scratch);
    ham_ = test::RealSpamAssassinOutput(test::HamMessage(), scratch);
  }
  void SetUp() override {
    if (gtube_.empty() || ham_.empty()) GTEST_SKIP() << "SpamAssassin is not installed here or did not run";
  }

  // Puts message into the store under name with the classifier's output beside it, analyses it,
  // counts and records the verdict as the loop does, and returns its text.
  std::string Analyse(const std::string& name, const std::string& message, const std::string& output) {
    const std::string path = home_.write("store/" + name, message);
    // Every call reuses this one output path, so the output of the message before is replaced.
    const std::string outputPath = home_.write("work/sa.tmp", output);
    const MessageFile scanned = test::Scanned(path);
    const Verdict verdict = AnalyseResult(rig_.ctx, path, {ScanOutcome::Kind::Completed, ""}, outputPath, &scanned);
    Count(counters_, verdict.tally);
    // Records are written in the order of the calls, which the log check at the end relies on. A
    // verdict without one adds no line.
    if (verdict.record) rig_.records.record(*verdict.record);
    return verdict.text;
  }

  static std::string gtube_;
  static std::string ham_;
  test::TempHome home_;
  // The rig is built on home_, so home_ has to be declared before it: members are initialised in
  // the order of their declaration.
  test::VerdictRig rig_{home_};
  RunCounters counters_;
};
std::string RealSpamAssassin::gtube_;
std::string RealSpamAssassin::ham_;

TEST_F(RealSpamAssassin, ActsOnSpamLeavesHamAndLogsEach) {
  const std::string gtube = test::GtubeMessage();
  const std::string ham = test::HamMessage();
  EXPECT_EQ(Analyse("marked.msg", gtube, gtube_), "Spam message marked.");
  // Marking replaces the stored message with the classifier's whole output.
  EXPECT_EQ(ReadFile(rig_.store("marked.msg")), gtube_);

  rig_.settings.DoSpamDelPoints = true;
  // The spam scores at least 10, as the log check below confirms, so from here on it is deleted
  // where it was marked before.
  rig_.settings.SpamDelPoints = 10;
  EXPECT_EQ(Analyse("deleted.msg", gtube, gtube_), "Message deleted.");
  EXPECT_FALSE(FileExists(rig_.store("deleted.msg")));

  // Deleting by points is still switched on, yet the same score now leads to a move: with this
  // action the limit of 10 does not count.
  rig_.settings.SpamAction = kMoveAction;
  EXPECT_EQ(Analyse("moved0.msg", gtube, gtube_), "Spam message moved.");
  // The second move must not overwrite the first, so the files are numbered spam_0.msg and
  // spam_1.msg.
  EXPECT_EQ(Analyse("moved1.msg", gtube, gtube_), "Spam message moved.");
  EXPECT_EQ(test::ListDir(home_.file("store")), (std::vector<std::string>{"marked.msg"}));
  EXPECT_EQ(ReadFile(home_.file("spam/spam_0.msg")), gtube_);
  EXPECT_EQ(ReadFile(home_.file("spam/spam_1.msg")), gtube_);

  EXPECT_EQ(Analyse("ham.msg", ham, ham_), "Non spam message.");
  EXPECT_EQ(ReadFile(rig_.store("ham.msg")), ham);
  // One marked, one deleted and two moved messages make four; a deleted message counts as spam
  // too.
  EXPECT_EQ(counters_.SpamCount, 4);
  EXPECT_EQ(counters_.NonSpamCount, 1);

  const struct {
    const char* name;
    const char* result;
    bool spam;
  } lines[] = {{"marked.msg", "Spam message marked.", true},
               {"deleted.msg", "Message deleted.", true},
               {"moved0.msg", "Spam message moved.", true},
               {"moved1.msg", "Spam message moved.", true},
               {"ham.msg", "Non spam message.", false}};
  const QStringList logLines = QString::fromStdString(ReadFile(rig_.settings.LogFile)).split("\r\n");
  // Every line ends in CR LF, so splitting five lines gives six parts, the last of them empty.
  ASSERT_EQ(logLines.size(), std::size(lines) + 1);
  EXPECT_EQ(logLines.back(), "");
  for (size_t i = 0; i < std::size(lines); ++i) {
    const QStringList fields = logLines[static_cast<qsizetype>(i)].split('\t');
    ASSERT_EQ(fields.size(), 7) << logLines[static_cast<qsizetype>(i)].toStdString();
    EXPECT_EQ(fields[0].toStdString(), DateTimeText(rig_.clock.now()));
    // The log names the place in the store where the message was found, even if it has been
    // deleted or moved away since.
    EXPECT_EQ(fields[1].toStdString(), rig_.store(lines[i].name));
    const std::optional<float> points = ParsePoints(fields[2].toStdString());
    ASSERT_TRUE(points.has_value()) << fields[2].toStdString();
    EXPECT_EQ(*points >= 10, lines[i].spam) << *points;
    EXPECT_EQ(fields[3].toStdString(), lines[i].result);
    // The last three fields hold the message's sender, recipient and subject, here in decoded,
    // readable form.
    if (lines[i].spam) {
      EXPECT_EQ(fields[4], "Amazing Offers <offers@bulk-example.invalid>");
      EXPECT_EQ(fields[5], "postmaster@example.com");
      EXPECT_EQ(fields[6], "You have won a prize");
    } else {
      EXPECT_EQ(fields[4], "Alice Example <alice@example.com>");
      EXPECT_EQ(fields[5], "Bob Example <bob@example.com>");
      EXPECT_EQ(fields[6], "Minutes of Tuesday's meeting");
    }
  }
}

}  // namespace
}  // namespace norvane
