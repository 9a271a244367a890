/*
 * Checks that MakeUniqueFileName picks the lowest free number in a directory and creates the file
 * at once, so that the returned name belongs to the caller. Failure comes back as an empty string.
 * The tests cover reuse of freed numbers, links, unusable directories and threads claiming names
 * at the same time.
 */
#include "store/unique_file_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "testsupport/testsupport.h"
#include "testsupport/tmpfs_mount.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

using test::FileExists;
using test::ListDir;

TEST(MakeUniqueFileName, ClaimsLowestFreeNumberAsEmptyPrivateFile) {
  test::TempHome home;
  const std::string dir = home.path();
  EXPECT_EQ(MakeUniqueFileName(dir, "spam", ".msg"), dir + "/spam_0.msg");
  EXPECT_EQ(MakeUniqueFileName(dir + "/", "spam", ".msg"), dir + "/spam_1.msg");
  EXPECT_EQ(MakeUniqueFileName(dir, "spam", ".msg"), dir + "/spam_2.msg");
  ASSERT_EQ(::unlink((dir + "/spam_1.msg").c_str()), 0);
  EXPECT_EQ(MakeUniqueFileName(dir, "spam", ".msg"), dir + "/spam_1.msg");  // a freed number is used again

  struct stat st {};
  ASSERT_EQ(::lstat((dir + "/spam_0.msg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask keeps the set-id and sticky bits too, so nothing beyond owner read and write may be
  // set.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST(MakeUniqueFileName, NeverFollowsALinkInTheWay) {
  test::TempHome home;
  const std::string victim = home.file("victim");
  // The link dangles, so creating a file through it would make victim appear. The name must count
  // as taken, which leads to number 1.
  ASSERT_EQ(::symlink(victim.c_str(), home.file("spam_0.msg").c_str()), 0);
  EXPECT_EQ(MakeUniqueFileName(home.path(), "spam", ".msg"), home.file("spam_1.msg"));
  EXPECT_FALSE(FileExists(victim));
}

TEST(MakeUniqueFileName, EmptyWhenDirectoryUnusable) {
  test::TempHome home;
  const std::string file = home.write("plain", "x");
  EXPECT_EQ(MakeUniqueFileName(home.file("missing"), "spam", ".msg"), "");
  EXPECT_EQ(MakeUniqueFileName(file, "spam", ".msg"), "");

  test::TmpfsMount readOnly;
  if (!readOnly.mounted() || !readOnly.RemountReadOnly()) GTEST_SKIP() << "mounting a read-only tmpfs was refused";
  EXPECT_EQ(MakeUniqueFileName(readOnly.path(), "spam", ".msg"), "");
  EXPECT_TRUE(ListDir(readOnly.path()).empty());
}

TEST(MakeUniqueFileName, ConcurrentClaimersNeverShareAName) {
  test::TempHome home;
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::vector<std::string>> claimed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends to its own vector, so the threads compete for names in the directory
      // and not for the test's data.
      for (int i = 0; i < kEach; ++i) claimed[t].push_back(MakeUniqueFileName(home.path(), "spam", ".msg"));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> names;
  for (const auto& list : claimed) names.insert(list.begin(), list.end());
  // A name handed out twice would shrink the set below 4 * 50 = 200; the directory count below
  // shows that each claim left a file of its own.
  EXPECT_EQ(names.size(), size_t{kThreads * kEach});
  EXPECT_EQ(names.count(""), 0u);
  EXPECT_EQ(ListDir(home.path()).size(), size_t{kThreads * kEach});
}

}  // namespace
}  // namespace norvane
