// norvane --retry: the built program sends the messages given up on back, also while another
// connection holds the ledger open as a running Norvane does.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "processing/ledger/ledger.h"
#include "testsupport/ledger_support.h"
#include "testsupport/testsupport.h"

namespace norvane {
namespace {

// Records scan results straight into a ledger, runs the built program with --retry on the same
// home, and compares what it prints with what the ledger then hands out. RunRetrySwitch() starts
// the program and collects its exit code and both outputs. The first test keeps its own ledger
// connection open across the runs; the second has no ledger at all.
struct Outcome {
  int exitCode;
  std::string out, err;
};

Outcome RunRetrySwitch(const test::TempHome& home) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("NORVANE_HOME", QString::fromStdString(home.path()));
  program.setProcessEnvironment(environment);
  program.start(QString::fromStdString(std::string(std::getenv("NORVANE_TEST_BINARY_DIR")) + "/norvane"), {"--retry"});
  if (!program.waitForFinished(20000)) program.kill();
  return {program.exitCode(), program.readAllStandardOutput().toStdString(),
          program.readAllStandardError().toStdString()};
}

TEST(Retry, SendsBackEveryMessageGivenUpOnAndOnlyThose) {
  test::TempHome home;
  Ledger running(home.file("norvane.db"));
  // Messages 1 and 2 fail kMaxFailedScans times each, which is what makes them count as given up
  // on.
  for (int failure = 0; failure < kMaxFailedScans; ++failure) {
    test::RecordHandled(running, 1, LedgerVerdict::Failed, 1000);
    test::RecordHandled(running, 2, LedgerVerdict::Failed, 1000);
  }
  // One failure is below the limit, so message 3 must be missing from both the count and the
  // retries.
  test::RecordHandled(running, 3, LedgerVerdict::Failed, 1000);  // still waiting for its own retry
  test::RecordHandled(running, 4, LedgerVerdict::Skipped, 1000);

  const Outcome first = RunRetrySwitch(home);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out,
            "2 messages given up on are sent back: a running Norvane scans them within 10 s, else its next start.\n");
  // The test's connection, opened before the run, sees what the other process wrote; messages 3
  // and 4 are not among it.
  EXPECT_EQ(running.takeRetries(), (std::vector<std::string>{"/store/1.msg", "/store/2.msg"}));
  // Both messages have been sent back and taken by now, so a second run finds none.
  const Outcome again = RunRetrySwitch(home);
  EXPECT_EQ(again.out,
            "0 messages given up on are sent back: a running Norvane scans them within 10 s, else its next start.\n");
}

TEST(Retry, AHomeWithoutALedgerIsSaidAndNoneIsMade) {
  test::TempHome home;
  const Outcome outcome = RunRetrySwitch(home);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "No message ledger at " + home.file("norvane.db") +
                             ": Norvane has not handled a message with this home yet.\n");
  // Looking for the ledger must not create an empty one as a side effect.
  EXPECT_FALSE(test::FileExists(home.file("norvane.db")));
}

}  // namespace
}  // namespace norvane
