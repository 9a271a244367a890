#include "tools/home_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <optional>

#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

std::string RefusalOf(const std::string& home) {
  try {
    HomeLock second(home);
  } catch (const NorvaneError& error) {
    return error.what();
  }
  return {};
}

TEST(HomeLock, OneRunPerHomeAndTheLockOfAGoneProcessIsTakenOver) {
  test::TempHome home;
  {
    const HomeLock first(home.path() + "/");
    EXPECT_EQ(RefusalOf(home.path()),
              "Norvane is already running for " + home.path() + " (process " + std::to_string(::getpid()) + ").");
  }
  EXPECT_EQ(RefusalOf(home.path()), "") << "free again once the first run is gone";

  // A run killed while it held the home leaves its lock file behind.
  const pid_t child = ::fork();
  if (child == 0) {
    QLockFile left(QFile::decodeName((home.path() + "/norvane.lock").c_str()));
    ::_exit(left.tryLock(0) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(test::FileExists(home.file("norvane.lock")));
  EXPECT_EQ(RefusalOf(home.path()), "");
}

TEST(HomeLock, AHomeThatCannotHoldTheLockIsSaid) {
  test::TempHome home;
  EXPECT_EQ(RefusalOf(home.file("missing")), "Unable to write to " + home.file("missing/norvane.lock"));
}

}  // namespace
}  // namespace norvane
