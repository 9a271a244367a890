// What the administrator sees in the console run: warnings on standard error, one per
// episode, even with Debug=0; and the reason for each skipped message on its line and in the log.
#include <sys/stat.h>
#include <unistd.h>

#include <QTcpServer>
#include <filesystem>
#include <functional>

#include "console_fixture.h"
#include "program_run.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using Warnings = test::ConsoleFixture;
using SkipReasons = test::ConsoleFixture;

TEST_F(Warnings, TheWatchedDirectoryRemoved) {
  std::filesystem::create_directories(home.file("inbox"));
  writeIni("inbox", "Debug=0\n");
  ASSERT_TRUE(start("inbox")) << errors;
  // This remove takes a directory only when it is empty, so no message may be dropped in the inbox
  // before it.
  std::filesystem::remove(home.file("inbox"));
  EXPECT_TRUE(errorsSay("The watched directory \"" + home.file("inbox") + "\" was deleted or moved away")) << errors;
}

TEST_F(Warnings, ALogFileThatCannotBeWrittenWarnsOnceAndSaysWhenItWorksAgain) {
  std::filesystem::create_directories(home.file("inbox"));
  const std::string log = home.file("logs/n.log");
  // The logs directory does not exist yet, so the log file cannot be created. This LogFile line
  // stands ahead of the fixture's own and therefore counts.
  writeIni("inbox", "LogFile=" + log + "\n");
  ASSERT_TRUE(start("inbox")) << errors;
  ASSERT_TRUE(handled("inbox/a.msg")) << printed;
  ASSERT_TRUE(errorsSay("Cannot write to " + log)) << errors;
  ASSERT_TRUE(handled("inbox/b.msg")) << printed;
  // From here on the log file can be created, and c is the first message to find it so.
  std::filesystem::create_directories(home.file("logs"));
  ASSERT_TRUE(handled("inbox/c.msg")) << printed;
  ASSERT_TRUE(errorsSay(log + " is written again.")) << errors;
  ASSERT_TRUE(handled("inbox/d.msg")) << printed;
  // The log is polled because the printed line for d does not prove that its log line is already
  // on disk.
  EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(log).find(home.file("inbox/d.msg")) != std::string::npos; }));
  // errorsSay stops reading once its text has come, so what arrived later is fetched before
  // counting. Without this a second warning could go unnoticed.
  errors += program.readAllStandardError().toStdString();
  // b's line failed inside the same episode; the recovery came after it on the same stream.
  EXPECT_EQ(test::Occurrences(errors, "Cannot write to " + log), 1u) << errors;
  EXPECT_EQ(test::Occurrences(errors, "is written again."), 1u) << errors;
  // The line lost during the episode is not written afterwards: a stays out of the log even though
  // the log works again.
  EXPECT_EQ(test::ReadFile(log).find(home.file("inbox/a.msg")), std::string::npos);
}

TEST_F(Warnings, ALogFileThatIsALinkWritesToItsTarget) {
  std::filesystem::create_directories(home.file("inbox"));
  // The target exists and is empty before the start, so a path found in it later was written
  // through the link.
  const std::string target = home.write("var/real.log", "");
  ASSERT_EQ(::symlink(target.c_str(), home.file("link.log").c_str()), 0);
  writeIni("inbox", "LogFile=" + home.file("link.log") + "\n");
  ASSERT_TRUE(start("inbox")) << errors;
  ASSERT_TRUE(handled("inbox/a.msg")) << printed;
  EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(target).find(home.file("inbox/a.msg")) != std::string::npos; }));
  EXPECT_EQ(errors.find("Cannot write to"), std::string::npos) << errors;
}

TEST_F(Warnings, AMetricsPortInUseIsSaidAtStartAndTheScanningGoesOn) {
  std::filesystem::create_directories(home.file("inbox"));
  QTcpServer holder;  // another program on the port
  // With no port given the system picks a free one. The holder lives to the end of the test, so
  // the port stays taken while the program runs.
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
  const std::string address = "127.0.0.1:" + std::to_string(holder.serverPort());
  writeIni("inbox", "MetricsListen=" + address + "\n");
  ASSERT_TRUE(start("inbox")) << errors;
  EXPECT_TRUE(errorsSay("Unable to serve metrics on " + address + ": ")) << errors;
  EXPECT_TRUE(handled("inbox/a.msg")) << printed;
}

TEST_F(SkipReasons, TheConsoleLineSaysWhyAMessageWasSkipped) {
  std::filesystem::create_directories(home.file("inbox"));
  writeIni("inbox", "MaxMessageSize=1\nDebug=1\n");
  ASSERT_TRUE(start("inbox")) << errors;
  // The link's target lies outside the inbox, so it is not itself a file in the watched directory.
  const std::string target = home.write("elsewhere.txt", "not a message\n");
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  } cases[] = {
      {"big.msg", [&](const std::string& p) { home.write("inbox/big.msg", std::string(2048, 'x')); (void)p; },
       "Message skipped due file size"},
      {"link.msg", [&](const std::string& p) { ::symlink(target.c_str(), p.c_str()); }, "Not a regular file."},
      {"fifo.msg", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }, "Not a regular file."},
  };
  // The cases run one after another, each waiting for its own line before the next file is made.
  // The checks below depend on that order, since they take the last log line and the last analysis
  // as belonging to this case.
  for (const auto& c : cases) {
    const std::string path = home.file(std::string("inbox/") + c.name);
    c.make(path);
    ASSERT_TRUE(test::WaitFor([&] {
      printed += program.readAllStandardOutput().toStdString();
      return printed.find(path + "\t") != std::string::npos;
    })) << c.name;
    const size_t line = printed.find(path + "\t");
    // Cuts out the text from the path to the end of its line. If the newline has not been read
    // yet, the count becomes huge and substr simply takes all that is there.
    const std::string rest = printed.substr(line, printed.find('\n', line) - line);
    EXPECT_NE(rest.find(c.reason), std::string::npos) << c.name << ": " << rest;
    // The log file has a line for it too: no points, no headers, the same reason.
    const std::vector<std::string> logLines = test::Lines(test::ReadFile(home.file("n.log")), "\r\n");
    ASSERT_FALSE(logLines.empty()) << c.name;
    const std::vector<std::string> fields = test::Fields(logLines.back());
    // The first field is compared with itself, so its value is left open while the other six are
    // fixed. For fifo.msg they are the path, an empty field, "Not a regular file." and three empty
    // fields.
    EXPECT_EQ(fields, (std::vector<std::string>{fields.at(0), path, "", c.reason, "", "", ""})) << c.name;
    // And so does the debug log's analysis of it.
    const std::string debug = test::ReadFile(home.file("debug.log"));
    const size_t analysis = debug.rfind(" Analysis result: ");
    ASSERT_NE(analysis, std::string::npos) << c.name;
    // Comparing up to the line end makes the reason the whole of the analysis, not just its
    // beginning.
    EXPECT_EQ(debug.substr(analysis, debug.find("\r\n", analysis) - analysis),
              std::string(" Analysis result: ") + c.reason)
        << c.name;
  }
}

}  // namespace
}  // namespace norvane
