/*
 * Checks which directories a cleanup of leftover run directories removes and which it must spare.
 * Each case makes one entry in a shared temporary directory, a single cleanup runs over them all,
 * and then each entry is looked up again. The spared cases each differ from a removable one in a
 * single respect, so a failure points at the rule that was broken.
 */
#include "tools/run_directories.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "testsupport/testsupport.h"

namespace norvane {
namespace {

// Makes the directory look untouched for an hour.
void Age(const std::string& path) {
  // Sets access and modification time alike, and on a link itself rather than on its target.
  const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(RemoveStaleRunDirectories, RemovesOnlyOurOwnDirectoriesOfRunsThatAreGone) {
  test::TempHome temp;
  test::TempHome elsewhere;
  const std::string outside = elsewhere.write("keep", "not ours");
  // A run directory as a run leaves it: mode 0700, our files in it.
  const auto runDir = [&](const std::string& name) {
    const std::string dir = temp.file(name);
    ::mkdir(dir.c_str(), 0700);
    temp.write(name + "/sa.tmp", "output");
    return dir;
  };
  // Declared outside the table so that the hold lasts through the cleanup; only this hold tells
  // the live run from the removable ones.
  std::optional<RunDirectoryHold> alive;
  const struct {
    const char* what;
    std::function<std::string()> make;
    bool removed;
    bool aged = true;  // untouched for an hour
  } cases[] = {
      {"a run that is gone", [&] { return runDir("norvane-AAAAAA"); }, true},
      {"a run that is gone, with a link inside (removed, not followed)",
       [&] {
         const std::string dir = runDir("norvane-BBBBBB");
         EXPECT_EQ(::symlink(outside.c_str(), (dir + "/link").c_str()), 0);
         return dir;
       },
       true},
      {"a live run",
       [&] {
         const std::string dir = runDir("norvane-CCCCCC");
         alive.emplace(dir);
         return dir;
       },
       false},
      {"a run that made its directory a moment ago", [&] { return runDir("norvane-DDDDDD"); }, false, false},
      {"another user's",
       [&] {
         const std::string dir = runDir("norvane-EEEEEE");
         // Giving a directory to another user needs root, so this expectation fails for an
         // ordinary user.
         EXPECT_EQ(::chown(dir.c_str(), ::geteuid() + 1, 0), 0);
         return dir;
       },
       false},
      {"not private",
       [&] {
         const std::string dir = runDir("norvane-FFFFFF");
         ::chmod(dir.c_str(), 0755);
         return dir;
       },
       false},
      {"not named as ours", [&] { return runDir("other-GGGGGG"); }, false},
      {"a link named as ours",
       [&] {
         const std::string link = temp.file("norvane-HHHHHH");
         EXPECT_EQ(::symlink(elsewhere.path().c_str(), link.c_str()), 0);
         return link;
       },
       false},
  };
  std::vector<std::string> made;
  // All entries are made before any is aged, since writing a file into a directory would renew its
  // modification time.
  for (const auto& c : cases) made.push_back(c.make());
  for (size_t i = 0; i < made.size(); ++i)
    if (cases[i].aged) Age(made[i]);

  RemoveStaleRunDirectories(temp.path() + "/");
  // FileExists does not follow links, so the link named as ours is checked itself, not the
  // directory it points to.
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(test::FileExists(made[i]), !cases[i].removed) << cases[i].what;
  // The link inside the removed directory pointed here, so intact content shows that it was not
  // followed.
  EXPECT_EQ(test::ReadFile(outside), "not ours");
}

}  // namespace
}  // namespace norvane
