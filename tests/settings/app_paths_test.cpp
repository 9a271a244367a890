#include "settings/app_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

TEST(RuntimePaths, HomeAndTemporaryDirectoryFromTheEnvironment) {
  test::TempHome home;
  const std::string dir = home.path();
  const std::string file = home.write("plain", "x");
  const std::string program = "/opt/norvane/bin/norvane";
  const struct {
    const char* what;
    std::string value;  // for NORVANE_HOME and TMPDIR alike
    std::string appDir;
    std::string tempDir;
  } cases[] = {
      {"unset", "", "/opt/norvane/bin/", "/tmp/"},
      {"a directory", dir, dir + "/", dir + "/"},
      {"a directory with its slash", dir + "/", dir + "/", dir + "/"},
      {"kept as named, not resolved", dir + "/..", dir + "/../", dir + "/../"},
      {"a directory that does not exist", dir + "/missing", "/opt/norvane/bin/", "/tmp/"},
      {"a file", file, "/opt/norvane/bin/", "/tmp/"},
  };
  for (const auto& c : cases) {
    const StartEnvironment env{c.value, c.value, program};
    EXPECT_EQ(AppDirFor(env), c.appDir) << c.what;
    EXPECT_EQ(TempDirFor(env), c.tempDir) << c.what;
  }
}

TEST(RuntimePaths, ThisProcess) {
  const StartEnvironment env = StartEnvironment::OfThisProcess();
  EXPECT_TRUE(env.ProgramFile.ends_with("/test_settings")) << env.ProgramFile;
  const char* tmpdir = std::getenv("TMPDIR");
  EXPECT_EQ(env.TmpDir, tmpdir ? tmpdir : "");
}

TEST(RuntimePaths, PrivateDirectoryHoldsTheOutputAndGoesAtTheEnd) {
  test::TempHome home;
  const std::string outside = home.write("outside.txt", "keep");
  const StartEnvironment env{home.path(), home.path(), "/opt/norvane"};
  std::string privateDir;
  {
    PrivateTempDirectory owner(TempDirFor(env));
    const RuntimePaths paths = MakeRuntimePaths(env, owner);
    privateDir = owner.path();
    EXPECT_EQ(paths.AppDir, home.path() + "/");
    EXPECT_EQ(paths.TempDir, home.path() + "/");
    EXPECT_EQ(paths.PrivateTempDir, privateDir);
    EXPECT_EQ(paths.SaTempFile, privateDir + "sa.tmp");
    EXPECT_EQ(paths.DebugLogFile, home.path() + "/debug.log");
    EXPECT_FALSE(paths.DebugMode);
    EXPECT_EQ(privateDir.rfind(home.path() + "/", 0), 0u);

    struct stat st {};
    ASSERT_EQ(::stat(privateDir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // What the run leaves inside goes with it; what a link points to does not.
    home.write(privateDir.substr(home.path().size() + 1) + "sa.tmp", "output");
    home.write(privateDir.substr(home.path().size() + 1) + "sub/more", "output");
    ASSERT_EQ(::symlink(outside.c_str(), (privateDir + "link").c_str()), 0);
    EXPECT_NE(PrivateTempDirectory(TempDirFor(env)).path(), privateDir) << "names must be unique";
  }
  EXPECT_FALSE(test::FileExists(privateDir));
  EXPECT_EQ(test::ReadFile(outside), "keep");
}

TEST(RuntimePaths, PrivateDirectoryFailureRaisesTheSystemError) {
  test::TempHome home;
  try {
    PrivateTempDirectory owner(home.path() + "/missing/");
    ADD_FAILURE() << "made " << owner.path();
  } catch (const NorvaneError& e) {
    EXPECT_EQ(std::string(e.what()), SystemErrorText(ENOENT));
  }
}

}  // namespace
}  // namespace norvane
