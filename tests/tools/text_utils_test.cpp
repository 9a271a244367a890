/*
 * Checks three text helpers: one on a table of strings, one against the system locale's own date
 * format, and one on real files in a temporary home. The append tests read the file back after
 * each call, so they cover what reached the disk as well as the returned bool. A failed append has
 * to return false with the reason left in errno, which is why errno is compared straight after the
 * call.
 */
#include "tools/text_utils.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "testsupport/testsupport.h"

namespace norvane {
namespace {

struct BetweenCase {
  const char* text;
  const char* start;
  const char* end;
  bool caseSensitive;
  // Empty both when a mark is missing and when nothing lies between the marks, so callers can't
  // tell the two apart.
  const char* expected;
};

TEST(TextBetween, FindsTextBetweenFirstMarks) {
  const BetweenCase cases[] = {
      {"X-Spam-Status: Yes, hits=12.3 required=5.0", "hits=", " ", false, "12.3"},
      {"X-Spam-Status: Yes, HITS=12.3 required=5.0", "hits=", " ", false, "12.3"},
      {"X-Spam-Status: Yes, HITS=12.3 required=5.0", "hits=", " ", true, ""},
      {"X-Spam-Status: Yes, hits=12.3", "hits=", " ", false, ""},   // no end marker after it
      {"X-Spam-Status: Yes, score=1", "hits=", " ", false, ""},     // no start marker
      {"a hits=1 b hits=2 c", "hits=", " ", false, "1"},             // the first one wins
      {"hits= x", "hits=", " ", false, ""},                         // empty between
      {"abc", "", "c", false, ""},                                  // an empty mark is never found
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.start, c.end, c.caseSensitive), c.expected) << c.text;
  }
}

TEST(DateTimeText, DateAloneAtMidnightOnly) {
  const QDate day(2026, 12, 16);
  const std::string midnight = DateTimeText(QDateTime(day, QTime(0, 0, 0)));
  const std::string oneSecondLater = DateTimeText(QDateTime(day, QTime(0, 0, 1)));
  EXPECT_EQ(midnight, QLocale::system().toString(day, QLocale::ShortFormat).toStdString());
  // rfind with position 0 can match only at the start, so this is a prefix test that holds for
  // whatever format the locale uses.
  EXPECT_EQ(oneSecondLater.rfind(midnight + " ", 0), 0u) << oneSecondLater;
  EXPECT_GT(oneSecondLater.size(), midnight.size() + 1);
}

TEST(AppendToFile, CreatesAppendsAndSwallowsErrors) {
  test::TempHome home;
  const std::string log = home.file("log.txt");
  EXPECT_TRUE(AppendToFile(log, "one\r\n"));
  EXPECT_TRUE(AppendToFile(log, "two\r\n"));
  EXPECT_EQ(test::ReadFile(log), "one\r\ntwo\r\n");

  EXPECT_FALSE(AppendToFile(home.file("missing/dir/log.txt"), "lost\r\n"));  // must not throw
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(test::FileExists(home.file("missing")));
}

TEST(AppendToFile, FollowsALinkToItsTargetAndCreatesThroughADanglingOne) {
  test::TempHome home;
  const std::string target = home.write("var/real.log", "old\r\n");
  ASSERT_EQ(::symlink(target.c_str(), home.file("link.log").c_str()), 0);
  EXPECT_TRUE(AppendToFile(home.file("link.log"), "new\r\n"));
  EXPECT_EQ(test::ReadFile(target), "old\r\nnew\r\n");

  // The link's target doesn't exist yet, but its directory var does, made by the write above, so
  // only the file itself has to be created.
  ASSERT_EQ(::symlink(home.file("var/later.log").c_str(), home.file("dangling.log").c_str()), 0);
  EXPECT_TRUE(AppendToFile(home.file("dangling.log"), "first\r\n"));
  EXPECT_EQ(test::ReadFile(home.file("var/later.log")), "first\r\n");
}

TEST(AppendToFile, LockedFileLosesTheLineThenRecovers) {
  test::TempHome home;
  const std::string log = home.write("log.txt", "");
  // Another process holds a write lock on the file.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  // fcntl locks belong to a process and never conflict within one, so the lock needs a child to
  // hold it.
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(log.c_str(), O_RDWR);
    // Zeroed start and length make the lock cover the whole file, however far it grows.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &lock);
    char c = 'x';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    _exit(0);
  }
  char c;
  // Blocks until the child has tried for its lock, or the append could run first and succeed.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // Must fail without waiting: the child keeps its lock until the release byte, which is sent only
  // after this returns.
  EXPECT_FALSE(AppendToFile(log, "lost\r\n"));
  EXPECT_EQ(errno, EAGAIN);
  (void)!::write(release[1], &c, 1);
  int status = 0;
  // Once the child is reaped its lock is gone, so the next append can't race with it.
  waitpid(child, &status, 0);
  EXPECT_TRUE(AppendToFile(log, "kept\r\n"));
  EXPECT_EQ(test::ReadFile(log), "kept\r\n");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
}  // namespace norvane
