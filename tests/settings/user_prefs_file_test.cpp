/*
 * Checks when WriteUserPrefs replaces a file and when it throws NorvaneError, by running it on a
 * writable file, a read-only one and a dangling link, then reading back what is there.
 */
#include "settings/user_prefs_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/testsupport.h"
#include "tools/norvane_error.h"

namespace norvane {
namespace {

TEST(WriteUserPrefs, ReplacesAWritableFileOnlyAndCreatesThroughADanglingLink) {
  const struct {
    const char* what;
    mode_t mode;      // of the file already there; 0: none, a link to a missing file instead
    bool written;
  } cases[] = {
      {"writable", 0644, true},
      {"read-only: the mode bits count, even for root", 0444, false},
      {"a dangling link", 0, true},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    std::string path = home.file("user_prefs.txt");
    if (c.mode != 0) {
      home.write("user_prefs.txt", "old\n");
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    } else {
      // A file can be created through the link only if the target's directory exists; writing
      // etc/keep provides it.
      home.write("etc/keep", "");
      ASSERT_EQ(::symlink(home.file("etc/user_prefs.txt").c_str(), path.c_str()), 0);
    }
    bool written = true;
    try {
      WriteUserPrefs(path, "new\n");
    } catch (const NorvaneError& e) {
      written = false;
      EXPECT_EQ(std::string(e.what()), "Cannot create file " + path) << c.what;
    }
    EXPECT_EQ(written, c.written) << c.what;
    // A refused write must leave the old text in place, not an emptied file.
    EXPECT_EQ(test::ReadFile(path), c.written ? "new\n" : "old\n") << c.what;
  }
}

}  // namespace
}  // namespace norvane
