// norvane --stats: the exact table from a known ledger, and the built program reading the ledger
// of a home while another connection holds it open for writing, as a running Norvane does.
#include "console/stats_run.h"
#include "processing/learning/bayes_counts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include "testsupport/ledger_support.h"
#include "testsupport/testsupport.h"

namespace norvane {
namespace {

using test::kDayMs;
using test::kHourMs;
using test::kMarch10Ms;

void RecordKnownRows(Ledger& ledger) {
  const struct {
    LedgerVerdict verdict;
    std::int64_t atMs;
  } rows[] = {
      {LedgerVerdict::Ham, kMarch10Ms - 2 * kDayMs - kHourMs},   // before the three days: totals only
      {LedgerVerdict::Spam, kMarch10Ms - 2 * kDayMs},            // first moment of the first day
      {LedgerVerdict::Ham, kMarch10Ms - kDayMs - 1},             // last moment of that day
      {LedgerVerdict::Skipped, kMarch10Ms},
      {LedgerVerdict::Spam, kMarch10Ms + 12 * kHourMs},
      {LedgerVerdict::Failed, kMarch10Ms + 12 * kHourMs + 1},
      {LedgerVerdict::Spam, kMarch10Ms + kDayMs},                // the next day, after now
  };
  std::int64_t inode = 1;
  for (const auto& row : rows) test::RecordHandled(ledger, inode++, row.verdict, row.atMs);
}

TEST(Stats, PrintsTheTotalsAndOneRowPerDayOfThePeriod) {
  test::UseUtc();
  Ledger ledger(":memory:");
  RecordKnownRows(ledger);
  EXPECT_EQ(StatsText(ledger, 3, kMarch10Ms + 18 * kHourMs),
            "Since the ledger was made: 7 processed, 3 spam (0 of them ignored), 2 not spam, 2 skipped.\n"
            "Restored: 0 false positives given back.\n"
            "Learned from users' moves: 0 as spam, 0 as ham.\n"
            "\n"
            "Day            Spam      Ham  Skipped   Failed    Total\n"
            "2026-03-08        1        1        0        0        2\n"
            "2026-03-09        0        0        0        0        0\n"
            "2026-03-10        1        0        1        1        3\n"
            "Total             2        1        1        1        5\n");
}

// Per user over the same days, the most first; nobody's messages and those outside the days not;
// then the lessons learned in those days per user, a message by its last lesson.
TEST(Stats, WithUsersAddsTheSameDaysPerUser) {
  test::UseUtc();
  Ledger ledger(":memory:");
  RecordKnownRows(ledger);
  const struct {
    LedgerVerdict verdict;
    std::int64_t atMs;
    const char* user;
  } rows[] = {
      {LedgerVerdict::Ham, kMarch10Ms - 3 * kDayMs, "ann@example.org"},  // before the days
      {LedgerVerdict::Spam, kMarch10Ms, "bob@example.org"},
      {LedgerVerdict::Ham, kMarch10Ms + kHourMs, "a-very-long-name.of.someone@example.org"},
      {LedgerVerdict::Spam, kMarch10Ms - kDayMs, "ann@example.org"},
      {LedgerVerdict::Failed, kMarch10Ms + kHourMs, "ann@example.org"},
      {LedgerVerdict::Spam, kMarch10Ms + kDayMs, "bob@example.org"},  // after now
  };
  std::int64_t inode = 100;
  for (const auto& row : rows) test::RecordHandled(ledger, inode++, row.verdict, row.atMs, row.user);
  const struct {
    std::int64_t inode;
    const char* learned;
    std::int64_t atMs;
  } lessons[] = {
      {100, "spam", kMarch10Ms + kHourMs},      // ann's ham from before the days, learned in them
      {103, "ham", kMarch10Ms + 2 * kHourMs},   // ann's spam
      {101, "ham", kMarch10Ms - 5 * kDayMs},    // bob's, learned before the days
      {102, "spam", -1},                        // given up
      {3, "spam", kMarch10Ms},                  // nobody's
  };
  for (const auto& lesson : lessons) {
    const std::string update = "UPDATE messages SET learned = '" + std::string(lesson.learned) +
                               "', learned_at = " + std::to_string(lesson.atMs) +
                               " WHERE inode = " + std::to_string(lesson.inode);
    ledger.db().exec(update.c_str());
  }
  const std::string text = StatsText(ledger, 3, kMarch10Ms + 18 * kHourMs, true);
  EXPECT_TRUE(text.starts_with(StatsText(ledger, 3, kMarch10Ms + 18 * kHourMs))) << text;
  EXPECT_TRUE(text.ends_with("Total             4        2        1        2        9\n"
                             "\n"
                             "User                               Spam      Ham  Skipped   Failed    Total\n"
                             "ann@example.org                       1        0        0        1        2\n"
                             "a-very-long-name.of.someone@example.org        0        1        0        0        1\n"
                             "bob@example.org                       1        0        0        0        1\n"
                             "\n"
                             "User                           Learned spam  Learned ham\n"
                             "ann@example.org                           1            1\n"))
      << text;
}

TEST(Stats, TheProgramReadsTheLedgerOfTheHomeWhileItIsOpenForWriting) {
  test::TempHome home;
  Ledger writer(home.file("norvane.db"));
  RecordKnownRows(writer);
  // Bayes' counts come from a database of the test's own.
  home.write("norvane.ini", "[spamassassin]\nUserPrefs=" +
                                home.write("prefs", "bayes_path " + home.file("bayes") + "\n") + "\n");

  QProcess program;
  QStringList environment = QProcess::systemEnvironment();
  environment << "NORVANE_HOME=" + QString::fromStdString(home.path());
  program.setEnvironment(environment);
  const QString binary = QString::fromStdString(std::string(std::getenv("NORVANE_TEST_BINARY_DIR")) + "/norvane");
  struct Case {
    QStringList arguments;
    int status;
    const char* printed;  // the start of standard output, or of standard error on failure
  } cases[] = {
      {{"--stats"}, 0, "Since the ledger was made: 7 processed, 3 spam"},
      {{"--stats", "--days", "30"}, 0, "Since the ledger was made: 7 processed,"},
      {{"--stats", "--days", "0"}, 2, "norvane: --days takes a number of days from 1 to 3660."},
      {{"--stats", "--days", "many"}, 2, "norvane: --days takes"},
  };
  for (const Case& c : cases) {
    program.start(binary, c.arguments);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), c.status) << c.arguments.join(' ').toStdString();
    const QByteArray printed = c.status == 0 ? program.readAllStandardOutput() : program.readAllStandardError();
    EXPECT_TRUE(printed.startsWith(c.printed)) << printed.toStdString();
    if (c.status == 0 && test::HaveSpamAssassin()) {
      EXPECT_TRUE(printed.endsWith("\nBayes has no database yet: it has learned nothing.\n")) << printed.toStdString();
    }
  }
  test::RecordHandled(writer, 100, LedgerVerdict::Spam, kMarch10Ms);  // still writable meanwhile
}

TEST(Stats, BayesCountsThatCannotBeReadAreSaid) {
  const test::TempHome home;
  TIniRec settings;
  settings.ExePath = home.file("spamassassin");
  test::WriteScript(home.path(), "sa-learn", "echo 'ERROR: locked' >&2; exit 5");
  EXPECT_EQ(BayesLine(settings), "Bayes' counts could not be read: sa-learn --dump magic failed (exit code 5): ERROR: locked");
  test::WriteScript(home.path(), "sa-learn", "echo '0.000 0 1 0  non-token data: nspam'");
  EXPECT_EQ(BayesLine(settings),
            "Bayes' counts could not be read: sa-learn --dump magic gave no nspam, nham and ntokens lines.");
}

// The open of a FIFO waits for a writer that never comes: such a ledger is refused unopened.
TEST(Stats, ALedgerThatIsNoRegularFileIsRefusedWithoutWaiting) {
  for (const char* part : {"norvane.db", "norvane.db-wal", "norvane.db-shm"}) {
    SCOPED_TRACE(part);
    test::TempHome home;
    {
      Ledger made(home.file("norvane.db"));
      RecordKnownRows(made);
    }
    ::unlink(home.file(part).c_str());
    ASSERT_EQ(::mkfifo(home.file(part).c_str(), 0600), 0);
    QProcess program;
    QStringList environment = QProcess::systemEnvironment();
    environment << "NORVANE_HOME=" + QString::fromStdString(home.path());
    program.setEnvironment(environment);
    program.start(QString::fromStdString(std::string(std::getenv("NORVANE_TEST_BINARY_DIR")) + "/norvane"),
                  {"--stats"});
    const bool ended = program.waitForFinished(20000);
    if (!ended) program.kill();
    ASSERT_TRUE(ended) << "still waiting on the FIFO";
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "The message ledger " + home.file(part) + " is not a regular file; it was not read.\n");
  }
}

TEST(Stats, AHomeWithoutALedgerIsSaid) {
  test::TempHome home;
  EXPECT_EQ(RunStats(home.file("norvane.db"), 7, false, stdout, stderr), 1);
  EXPECT_FALSE(test::FileExists(home.file("norvane.db")));
}

}  // namespace
}  // namespace norvane
