// The built program's headless run, end to end with the real SpamAssassin.
#include <gtest/gtest.h>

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

class ConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveSpamAssassin()) GTEST_SKIP() << "SpamAssassin is not installed";
    inbox = home.path() + "/inbox";
    std::filesystem::create_directories(inbox + "/sub");
    home.write("user_prefs.txt", ReadFile(test::SourcePath("packaging/user_prefs.txt")));
    ini = home.write("norvane.ini", "[settings]\r\nDirToMonitor=" + inbox +
                                        "\r\nMonitorSubDirs=1\r\nSpamAction=1\r\nLogFile=" + home.file("norvane.log") +
                                        "\r\n[spamassassin]\r\nUserPrefs=" + home.file("user_prefs.txt") + "\r\n");
    QStringList environment = QProcess::systemEnvironment();
    environment << "NORVANE_HOME=" + QString::fromStdString(home.path());
    program.setEnvironment(environment);
  }

  test::TempHome home;
  std::string inbox;
  std::string ini;
  QProcess program;
};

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

  std::map<std::string, std::vector<std::string>> byPath;
  for (const std::string& line : Lines(printed, "\n")) {
    const auto fields = Fields(line);
    ASSERT_EQ(fields.size(), 4u) << line;
    byPath[fields[1]] = fields;
  }
  EXPECT_EQ(byPath[spam][3], "Spam message marked.");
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
    ASSERT_EQ(fields.size(), 7u) << line;
    EXPECT_EQ(fields[3], byPath[fields[1]][3]);
  }
  EXPECT_NE(ReadFile(home.file("norvane.log")).find("\tYou have won a prize\r\n"), std::string::npos);

  // A headless run never writes its settings.
  EXPECT_EQ(ReadFile(ini).find("MaxMessageSize"), std::string::npos);
}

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
