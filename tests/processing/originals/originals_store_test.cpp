// The kept originals: what was read from the open message comes back whole with its owner, mode
// and time; a damaged file, a foreign folder or a link in its place keep nothing and say why.
#include "processing/originals/originals_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "testsupport/testsupport.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

// These tests need the right to give files away, in practice root, because messages and folders
// are handed to uid 65534.
class OriginalsStoreTest : public ::testing::Test {
 protected:
  OriginalsStoreTest() { std::filesystem::create_directories(home.file("state")); }

  // The owner differs from the user running the test and 0604 is no usual default, so a store that
  // lost them and fell back on its own values would be caught.
  std::string message(const std::string& name, const std::string& bytes) {
    const std::string path = home.write("store/" + name, bytes);
    EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(::chmod(path.c_str(), 0604), 0);
    return path;
  }
  std::string folder() const { return home.file("state/originals"); }

  test::TempHome home;
  // Declared after home, whose path it is given. The state directory itself is made only in the
  // constructor's body, after the store exists.
  OriginalsStore store{home.file("state")};
};

TEST_F(OriginalsStoreTest, WhatIsKeptComesBackWholeWithOwnerModeAndTime) {
  std::string binary(300 * 1024, '\0');
  // 7 is odd, so the bytes run through all 256 values, zero included, before they repeat: index 37
  // gives 259, stored as 3. A store that stopped at a zero byte or dropped a block would show.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"a line", "Subject: x\n\nhello\n"}, {"binary, several reads long", binary}};
  std::filesystem::create_directories(folder());
  // Made too open on purpose: the check for 0700 at the end shows that keeping an original
  // tightens a folder that already exists.
  std::filesystem::permissions(folder(), std::filesystem::perms(0755));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = message("m.msg", c.bytes);
    const MessageFile open = test::Scanned(path);
    ::lseek(open.file.get(), 3, SEEK_SET);  // whatever the offset, all of it is kept
    std::string reason;
    ASSERT_TRUE(store.keep(open, &reason)) << reason;
    // The key comes from the stat data taken with the open file, not from the path, so it names
    // the file that was scanned.
    const std::optional<KeptOriginal> kept = store.read(KeyOf(open.st), &reason);
    ASSERT_TRUE(kept) << reason;
    EXPECT_EQ(kept->bytes, c.bytes);
    EXPECT_EQ(kept->owner, 65534u);
    EXPECT_EQ(kept->group, 65534u);
    EXPECT_EQ(kept->mode, 0604u);
    EXPECT_EQ(kept->modified.tv_sec, open.st.st_mtim.tv_sec);
    EXPECT_EQ(kept->modified.tv_nsec, open.st.st_mtim.tv_nsec);
    EXPECT_TRUE(store.holds(KeyOf(open.st)));
    store.remove(KeyOf(open.st));
    EXPECT_FALSE(store.holds(KeyOf(open.st)));
  }
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(OriginalsStoreTest, TheScannedFileIsKeptEvenWhenItsNameHoldsAnotherByNow) {
  const std::string path = message("m.msg", "the scanned bytes\n");
  // The open descriptor keeps the unlinked file alive, and its inode number cannot be given to the
  // new file under the same name. The two therefore have different keys.
  const MessageFile open = test::Scanned(path);
  ::unlink(path.c_str());
  message("m.msg", "another file under the name\n");
  ASSERT_TRUE(store.keep(open));
  EXPECT_EQ(store.read(KeyOf(open.st)).value().bytes, "the scanned bytes\n");
  ASSERT_TRUE(store.keep(open)) << "kept again by an action that never ended";
  EXPECT_EQ(store.read(KeyOf(open.st)).value().bytes, "the scanned bytes\n");
  // The total equals the size of the one kept file, so the second keep replaced the first and did
  // not add to it.
  EXPECT_EQ(store.totalBytes(), static_cast<std::int64_t>(std::filesystem::file_size(
                                    folder() + "/" + OriginalName(KeyOf(open.st)))));
}

TEST_F(OriginalsStoreTest, ADamagedKeptFileReadsAsNoneAndSaysWhich) {
  const OriginalKey key{1, 2, 3, 4};
  // The last case passes its length, 17, because those bytes begin with a zero, where a string
  // built from the pointer alone would end at once.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no header line", "NVORIG1 0 0 644 1 0 5"},
      {"another magic", "NVORIG9 0 0 644 1 0 0\n"},
      {"not compressed", "NVORIG1 0 0 644 1 0 5\nhello"},
      {"a length that does not agree", "NVORIG1 0 0 644 1 0 7\n" + std::string("\0\0\0\5x\x9c\xcbH\xcd\xc9\xc9\x07\0\x06,\x02\x15", 17)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    home.write("state/originals/" + OriginalName(key), c.bytes);
    std::string reason;
    EXPECT_FALSE(store.read(key, &reason));
    // The four numbers of the key, joined by dashes, are the file name, here 1-2-3-4. The reason
    // has to give the full path, so a user can find the damaged file.
    EXPECT_NE(reason.find(folder() + "/1-2-3-4"), std::string::npos) << reason;
  }
  std::string reason;
  EXPECT_FALSE(store.read({9, 9, 9, 9}, &reason));
  EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
}

TEST_F(OriginalsStoreTest, AFolderNotOurOwnOrALinkInItsPlaceKeepsNothing) {
  // One open message serves all the cases, so they differ only in what stands in the folder's
  // place.
  const MessageFile open = test::Scanned(message("m.msg", "spam\n"));
  const std::string elsewhere = home.file("elsewhere");
  std::filesystem::create_directories(elsewhere);
  const struct {
    const char* what;
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"a link", [&] { std::filesystem::create_directory_symlink(elsewhere, folder()); }, "Not a directory"},
      {"another owner's folder",
       [&] {
         std::filesystem::create_directories(folder());
         // Root may write into this folder whoever owns it, so the refusal has to come from the
         // store looking at the owner.
         ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
       },
       "Operation not permitted"},
      {"a file", [&] { home.write("state/originals", "x"); }, "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes a link itself and not what it points to, so elsewhere survives from the first case
    // and can be checked in each one.
    std::filesystem::remove_all(folder());
    c.make();
    std::string reason;
    EXPECT_FALSE(store.keep(open, &reason));
    EXPECT_NE(reason.find(c.error), std::string::npos) << reason;
    // Checked after each refusal: an original written through the link before the error came would
    // lie here.
    EXPECT_TRUE(test::ListDir(elsewhere).empty());
  }
}

}  // namespace
}  // namespace norvane
