// SIGHUP in the console run: new settings are taken only when they pass the check.
#include <signal.h>

#include <filesystem>

#include "console_fixture.h"

namespace norvane {
namespace {

class SettingsReload : public test::ConsoleFixture {
 protected:
  void SetUp() override {
    for (const char* dir : {"first", "second"}) std::filesystem::create_directories(home.file(dir));
    writeIni("first");
    ASSERT_TRUE(start("first")) << errors;
  }
};

TEST_F(SettingsReload, ANewWatchedDirectoryIsTakenAndTheOldOneLeft) {
  writeIni("second");
  ::kill(static_cast<pid_t>(program.processId()), SIGHUP);
  // The signal is handled at some later moment, so the test waits for this line before it writes a
  // message; one written sooner could still meet the old settings.
  ASSERT_TRUE(errorsSay("Settings reloaded. File monitor is active on: " + home.file("second"))) << errors;
  // Written before new.msg, so a watch left on the old directory has had its chance to print this
  // path.
  const std::string old = home.write("first/old.msg", test::HamMessage());
  EXPECT_TRUE(handled("second/new.msg")) << printed;
  EXPECT_EQ(printed.find(old), std::string::npos) << "the old directory is still watched";
}

TEST_F(SettingsReload, BrokenSettingsKeepTheOnesInForceAndSaySo) {
  // The directory changes along with the bad value: were the settings taken in part,
  // first/still.msg would go unhandled.
  writeIni("second", "SpamAction=9\n");
  ::kill(static_cast<pid_t>(program.processId()), SIGHUP);
  ASSERT_TRUE(errorsSay("Settings not reloaded")) << errors;
  EXPECT_NE(errors.find("- Spam action"), std::string::npos) << errors;
  EXPECT_TRUE(handled("first/still.msg")) << printed;
  EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
}  // namespace norvane
