// norvane --list and --restore beside a running console: the deleted spam is listed, comes back as
// it came, is not scanned again by the running Norvane, and a second restore does nothing.
#include "console/restore_run.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "console_fixture.h"
#include "program_run.h"
#include "testsupport/testsupport.h"
#include "testsupport/verdict_support.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ReadFile;
using test::WaitFor;

// Runs the built program twice over on one home: the fixture's console run stays up and deletes a
// spam message, while run() starts short second processes that list, restore and count it.
// printedLine() gathers the console run's output into the fixture's printed, which the test later
// searches to show that the restored message was not scanned again. The order matters: the message
// must be handled and gone before it is listed, and its listed Id feeds the first restore.
class RestoreRun : public test::ConsoleFixture {
 protected:
  struct Ran {
    int status = -1;
    std::string out, err;
  };

  // The program once more on the same home, beside the console run.
  Ran run(const QStringList& arguments) {
    QProcess beside;
    beside.setEnvironment(program.environment());
    beside.start(QString::fromStdString(test::ProgramPath()), arguments);
    Ran ran;
    // After a timeout the status stays -1 and both texts stay empty, which no expectation below
    // accepts.
    if (!beside.waitForFinished(30000)) return ran;
    ran.status = beside.exitCode();
    ran.out = beside.readAllStandardOutput().toStdString();
    ran.err = beside.readAllStandardError().toStdString();
    return ran;
  }

  // Reading drains the process's buffer, so the text is appended to printed and kept for the count
  // of scans further down.
  bool printedLine(const std::string& path) {
    return WaitFor([&] {
      printed += program.readAllStandardOutput().toStdString();
      return printed.find(path) != std::string::npos;
    });
  }
};

TEST_F(RestoreRun, ListedSpamIsGivenBackWhileNorvaneRunsAndNeverScannedAgain) {
  test::WriteScript(home.path(), "classify", test::StandInClassifier());
  writeIni("mail", "MonitorSubDirs=1\nSpamAction=2\nKeepOriginals=14\nUserFromPath=" + home.file("mail/%u") + "\n");
  std::filesystem::create_directories(home.file("mail/alice"));
  ASSERT_TRUE(start("mail"));
  const std::string body = "From: seller@example.org\nSubject: cheap\tthings\n\nSPAM that was not\n";
  const std::string path = home.write("mail/alice/x.msg", body);
  ASSERT_TRUE(printedLine(path));
  // The result line alone does not show that the file is gone, and the restore has to put it back
  // at this path.
  ASSERT_TRUE(WaitFor([&] { return !test::FileExists(path); }));

  const Ran listed = run({"--list", "--days", "3"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> lines = test::Lines(listed.out, "\n");
  ASSERT_EQ(lines.size(), 2u) << listed.out;
  EXPECT_EQ(lines[0], "Id\tTime\tUser\tPath\tFrom\tSubject\tPoints");
  const std::vector<std::string> fields = test::Fields(lines[1]);
  ASSERT_EQ(fields.size(), 7u) << lines[1];
  EXPECT_EQ(fields[2], "alice");
  EXPECT_EQ(fields[3], path);
  EXPECT_EQ(fields[4], "seller@example.org");
  // The tab inside the subject comes out as a space; left in, it would split the line into eight
  // fields instead of seven.
  EXPECT_EQ(fields[5], "cheap things");
  EXPECT_EQ(run({"--list", "--user", "bob"}).out, lines[0] + "\n");

  const Ran restored = run({"--restore", QString::fromStdString(fields[0])});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(restored.out, "Restored: " + path + ".\n");
  EXPECT_EQ(ReadFile(path), body);
  ASSERT_TRUE(handled("mail/alice/later.msg"));  // whatever the watcher saw of the restore is handled by now
  EXPECT_EQ(test::Occurrences(printed, path + "\t"), 1u) << printed;

  // A path names a message as well as an Id does. The unknown "4711" makes the status 1, yet the
  // known message still gets its answer.
  const Ran again = run({"--restore", QString::fromStdString(path), "4711"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "Already restored: " + path + " (nothing done).\n");
  EXPECT_EQ(again.err, "Nothing to restore: the ledger knows no message \"4711\".\n");
  EXPECT_EQ(run({"--list"}).out, lines[0] + "\n");
  EXPECT_NE(run({"--stats"}).out.find("Restored: 1 false positives given back.\n"), std::string::npos);
  EXPECT_EQ(run({"--restore"}).status, 2);
}

}  // namespace
}  // namespace norvane
