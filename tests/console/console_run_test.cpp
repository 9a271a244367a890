// The built program's headless run, end to end with the real SpamAssassin.
#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>

#include "program_run.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::Fields;
using test::Lines;
using test::ProgramPath;
using test::ReadFile;

// Gives each test a temporary home with a watched inbox, a settings file and a process object
// whose environment already points at that home. Nothing is started here: a test launches the
// program itself, so it can first rewrite norvane.ini or start a second run on the same home.
class ConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed";
    inbox = home.path() + "/inbox";
    std::filesystem::create_directories(inbox + "/sub");
    home.write("user_prefs.txt", ReadFile(test::SourcePath("packaging/user_prefs.txt")));
    // The [spamassassin] section stands last and ends with a line break, so a test can append
    // further keys to this text and have them land in that section.
    ini = home.write("norvane.ini", "[settings]\r\nDirToMonitor=" + inbox +
                                        "\r\nMonitorSubDirs=1\r\nSpamAction=1\r\nLogFile=" + home.file("norvane.log") +
                                        "\r\n[spamassassin]\r\nUserPrefs=" + home.file("user_prefs.txt") + "\r\n");
    // setEnvironment replaces the whole environment, so the variable is added to a copy of the
    // system's; PATH and the rest would be lost otherwise.
    QStringList environment = QProcess::systemEnvironment();
    environment << "NORVANE_HOME=" + QString::fromStdString(home.path());
    program.setEnvironment(environment);
  }

  test::TempHome home;
  std::string inbox;
  std::string ini;
  // Declared after home and so destroyed first: QProcess kills a program that is still running and
  // waits for it before the home goes.
  QProcess program;
};

// A hung classifier: a stop without a time limit, or a second stop, ends the scan at once and
// leaves the message; a killed Norvane takes its classifier with it.
TEST_F(ConsoleRun, StopsEndHungScansAndNoClassifierOutlivesNorvane) {
  const struct {
    const char* what;
    int scanTimeout;
    std::vector<int> stops;  // sent in turn; Norvane must be gone soon after the last
  } cases[] = {
      {"SIGTERM, no time limit", 0, {SIGTERM}},
      {"SIGINT, no time limit", 0, {SIGINT}},
      {"SIGTERM twice within the time limit", 100, {SIGTERM, SIGTERM}},
      {"SIGKILL", 100, {SIGKILL}},
  };
  // exec keeps the shell's process number, so the number written is that of the sleep itself and
  // not of a parent that has already gone.
  const std::string hang = test::WriteScript(home.path(), "hang", "echo $$ > \"$0.pid\"; exec sleep 1000");
  // Read once before the loop, so each case adds its keys to the fixture's settings and not to
  // those of the case before.
  const std::string baseIni = ReadFile(ini);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((hang + ".pid").c_str());
    home.write("norvane.ini", baseIni + "SpamdHosts=\r\nExePath=" + hang + "\r\nScanTimeout=" + std::to_string(c.scanTimeout) +
                                  "\r\n");
    QProcess run;
    run.setEnvironment(program.environment());
    run.start(QString::fromStdString(ProgramPath()), {"--console"});
    ASSERT_TRUE(run.waitForStarted());
    ASSERT_TRUE(test::WaitFor([&] { return run.readAllStandardError().contains("File monitor is active on: "); }));
    // The last signal and the time limit make the name unique: on Linux 15-0, 2-0, 15-100 and
    // 9-100. Messages of earlier cases stay in the inbox, so a reused name would not be a new
    // file.
    const std::string message = home.write("inbox/" + std::to_string(c.stops.back()) + "-" +
                                               std::to_string(c.scanTimeout) + ".msg",
                                           test::HamMessage());
    // The shell makes the file before it writes the number: wait for the whole line.
    ASSERT_TRUE(test::WaitFor([&] { return ReadFile(hang + ".pid").find('\n') != std::string::npos; }));
    const std::string classifier = Lines(ReadFile(hang + ".pid"), "\n").at(0);
    const pid_t norvane = static_cast<pid_t>(run.processId());
    // kill with process number 0 would signal the test's own process group.
    ASSERT_GT(norvane, 0);
    // Sends every stop but the last. With one stop the body never runs; with two it sends the
    // first and checks that Norvane is still there 300 ms later.
    for (size_t i = 0; i + 1 < c.stops.size(); ++i) {
      ::kill(norvane, c.stops[i]);
      ASSERT_FALSE(run.waitForFinished(300)) << "the first stop waits for the scan in hand";
    }
    ::kill(norvane, c.stops.back());
    // Ended without waiting for the hung scan (which would take 1000 s); the bound is generous
    // for a loaded machine, the sanitizers included.
    EXPECT_TRUE(run.waitForFinished(10000));
    // SIGKILL cannot be caught, so that case has no orderly exit to check; the message and the
    // classifier are checked for every case.
    if (c.stops.back() != SIGKILL) {
      EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(run.exitCode(), 0);
    }
    EXPECT_EQ(ReadFile(message), test::HamMessage());
    // The script would sleep for 1000 s, so its end within two seconds must come from Norvane's
    // end.
    EXPECT_TRUE(test::WaitFor([&] { return !test::ProcessAlive(classifier); }, std::chrono::seconds(2)));
  }
}

// Two runs on one home would handle every message twice: the second one is refused.
TEST_F(ConsoleRun, ASecondRunOnTheSameHomeIsRefused) {
  program.start(QString::fromStdString(ProgramPath()), {"--console"});
  ASSERT_TRUE(program.waitForStarted());
  // The first run must be up before the second starts, or it would be open which of the two is
  // refused.
  ASSERT_TRUE(test::WaitFor([&] { return program.readAllStandardError().contains("File monitor is active on: "); }));

  QProcess second;
  second.setEnvironment(program.environment());
  second.start(QString::fromStdString(ProgramPath()), {"--console"});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitCode(), 1);
  // Compares the whole of standard error, so any extra output fails too. The first run is still
  // alive here, which keeps its processId valid.
  EXPECT_EQ(second.readAllStandardError().toStdString(), "Norvane is already running for " + home.path() +
                                                             " (process " + std::to_string(program.processId()) +
                                                             ").\n");

  // Dropped after the refusal: the first run must still be working, and the single log line at the
  // end shows the message was handled once.
  const std::string message = home.write("inbox/once.msg", test::HamMessage());
  std::string out;
  ASSERT_TRUE(test::WaitFor([&] {
    // Each read empties the buffer, so the pieces are gathered; a name split over two reads is
    // still found.
    out += program.readAllStandardOutput().toStdString();
    return out.find("once.msg") != std::string::npos;
  }));
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(Lines(ReadFile(home.file("norvane.log")), "\r\n").size(), 1u);
}

// Sends a spam, a ham and a ham in a subfolder through one run, then holds the console lines, the
// files and the log against each other. The program is stopped before the log is read, so the log
// is complete by then.
TEST_F(ConsoleRun, ProcessesDroppedMessagesAndStopsCleanly) {
  program.start(QString::fromStdString(ProgramPath()), {"--console"});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(test::WaitFor([&] { return program.readAllStandardError().contains("File monitor is active on: "); }));

  const std::string spam = home.write("inbox/spam.msg", test::GtubeMessage());
  const std::string ham = home.write("inbox/ham.msg", test::HamMessage());
  const std::string deep = home.write("inbox/sub/deep.msg", test::HamMessage());
  std::string printed;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        printed += program.readAllStandardOutput().toStdString();
        return Lines(printed, "\n").size() == 3;
      },
      std::chrono::minutes(3)))
      << printed;

  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  // Keyed by path (field 1), so the checks do not depend on the order in which the messages were
  // finished.
  std::map<std::string, std::vector<std::string>> byPath;
  for (const std::string& line : Lines(printed, "\n")) {
    const auto fields = Fields(line);
    // Must hold before fields 1 to 3 are used, here and in the checks below.
    ASSERT_EQ(fields.size(), 4u) << line;
    byPath[fields[1]] = fields;
  }
  EXPECT_EQ(byPath[spam][3], "Spam message marked.");
  // GTUBE, SpamAssassin's test text, is worth 1000 points by itself.
  EXPECT_EQ(byPath[spam][2], "1000.0");
  EXPECT_EQ(byPath[ham][3], "Non spam message.");
  EXPECT_EQ(byPath[deep][3], "Non spam message.");

  // The marked message holds SpamAssassin's output; ham is left byte for byte.
  EXPECT_NE(ReadFile(spam).find("X-Spam-Flag: YES"), std::string::npos);
  EXPECT_EQ(ReadFile(ham), test::HamMessage());
  EXPECT_EQ(ReadFile(deep), test::HamMessage());

  const auto logLines = Lines(ReadFile(home.file("norvane.log")), "\r\n");
  ASSERT_EQ(logLines.size(), 3u);
  for (const std::string& line : logLines) {
    const auto fields = Fields(line);
    // A log line has seven fields against the console's four, but the path (1) and the result (3)
    // stand at the same places in both.
    ASSERT_EQ(fields.size(), 7u) << line;
    EXPECT_EQ(fields[3], byPath[fields[1]][3]);
  }
  // The tab before and the line end after show that this text is the whole last field of its line.
  EXPECT_NE(ReadFile(home.file("norvane.log")).find("\tYou have won a prize\r\n"), std::string::npos);

  // A headless run never writes its settings.
  EXPECT_EQ(ReadFile(ini).find("MaxMessageSize"), std::string::npos);
}

// The directory named is never created, so the run must end by itself, with code 2 where a refused
// second run gives 1. The option is given here in capitals with one dash, a spelling that must
// work like --console.
TEST_F(ConsoleRun, UnusableSettingsEndTheRunWithTheList) {
  home.write("norvane.ini", "[settings]\r\nDirToMonitor=" + home.file("missing") + "\r\n");
  program.start(QString::fromStdString(ProgramPath()), {"-CONSOLE"});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 2);
  const std::string errors = program.readAllStandardError().toStdString();
  EXPECT_NE(errors.find("Norvane settings are not correct (or not yet set), please check the settings:\r\n\r\n"
                        "- Directory to monitor\r\n"),
            std::string::npos)
      << errors;
}

}  // namespace
}  // namespace norvane
