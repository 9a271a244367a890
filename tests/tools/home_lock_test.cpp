#include "tools/home_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLockFile>

#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

// An empty result means the lock was obtained; it is released again before the return, so the call
// leaves the home free.
std::string RefusalOf(const std::string& home) {
  try {
    HomeLock second(home);
  } catch (const NorvaneError& error) {
    return error.what();
  }
  return {};
}

TEST(HomeLock, OneRunPerHome) {
  test::TempHome home;
  {
    // Locked with a trailing '/' and queried without one: both spellings must mean the same home.
    const HomeLock first(home.path() + "/");
    EXPECT_TRUE(HomeLock::Held(home.path()));
    EXPECT_EQ(RefusalOf(home.path()),
              "Norvane is already running for " + home.path() + " (process " + std::to_string(::getpid()) + ").");
    EXPECT_EQ(test::ReadFile(home.file("norvane.lock")), std::to_string(::getpid()) + "\n");
  }
  EXPECT_FALSE(test::FileExists(home.file("norvane.lock"))) << "gone with its run";
  EXPECT_FALSE(HomeLock::Held(home.path()));
  EXPECT_EQ(RefusalOf(home.path()), "") << "free again once the first run is gone";
}

// An administrator's rm of the lock file under a run lets no second run in on the same home.
TEST(HomeLock, ALockFileDeletedUnderARunStillKeepsASecondRunOut) {
  test::TempHome home;
  const HomeLock first(home.path());
  ASSERT_EQ(::unlink(home.file("norvane.lock").c_str()), 0);
  EXPECT_EQ(RefusalOf(home.path()), "Norvane is already running for " + home.path() + " (process 0).");
  home.write("norvane.lock", "");
  EXPECT_EQ(RefusalOf(home.path()), "Norvane is already running for " + home.path() + " (process 0).");
}

// What a run that crashed, was killed or met a full disk leaves behind: nobody holds it, so it is stale.
TEST(HomeLock, ALockFileNobodyHoldsIsTakenOverWhateverItHolds) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"garbage", std::string("\0\xff\x01 not a number\n", 18)},
      {"a number cut short", "12"},
      {"the number of a process that lives", "1\n"},
  };
  // The explicit length in the table keeps the bytes after the leading zero byte. Process 1 is
  // always alive, so that case shows that a living process's number alone does not make a lock
  // held.
  for (const auto& c : cases) {
    test::TempHome home;
    home.write("norvane.lock", c.text);
    EXPECT_FALSE(HomeLock::Held(home.path())) << c.what;
    EXPECT_EQ(RefusalOf(home.path()), "") << c.what;
  }

  // The lock of an earlier build, left by a process that is gone.
  test::TempHome home;
  const pid_t child = ::fork();
  if (child == 0) {
    // _exit skips the destructor of QLockFile, which would remove the file, so it stays behind as
    // after a crash.
    QLockFile left(QFile::decodeName((home.path() + "/norvane.lock").c_str()));
    ::_exit(left.tryLock(0) ? 0 : 1);
  }
  int status = 0;
  // Reaping the child makes sure its process is gone before the lock is tried.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(test::FileExists(home.file("norvane.lock")));
  EXPECT_EQ(RefusalOf(home.path()), "");
}

TEST(HomeLock, AHomeThatCannotHoldTheLockIsSaid) {
  test::TempHome home;
  // The missing home is not created; the refusal names the lock file's full path.
  EXPECT_EQ(RefusalOf(home.file("missing")), "Unable to write to " + home.file("missing/norvane.lock"));
  EXPECT_FALSE(HomeLock::Held(home.file("missing")));
}

}  // namespace
}  // namespace norvane
