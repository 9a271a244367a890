// MoveDir=.Junk with Maildirs: each message's spam goes into the Junk folder of its own Maildir,
// made like its siblings and subscribed; spam already in Junk is marked there; a Maildir that
// cannot be trusted (links, swapped directories) gets nothing and keeps its message.
#include "processing/verdict/own_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>
#include <functional>

#include "processing/verdict/spam_actions.h"
#include "testsupport/testsupport.h"
#include "testsupport/verdict_support.h"

namespace norvane {
namespace {

using test::ListDir;
using test::ReadFile;
using Names = std::vector<std::string>;

// Runs MoveAction on real Maildirs in a temporary home and checks what stands on disk afterwards.
// A test builds a Store, makes a Maildir with maildir(), puts a message in with deliver() and
// passes its path to move(), which opens it beneath root and runs the action; the swap test opens
// the message itself so that it can change the tree in between. The checks then cover the result
// text, the Junk folder, the subscriptions list with its lock, and places the move must leave
// alone.
constexpr const char* kOutput = "X-Spam-Flag: YES\nX-Spam-Status: Yes, hits=9.0 required=5.0\n\nspam\n";
// The name is fixed, so a second delivery into the same folder would overwrite the first; the
// tests deliver once per folder.
constexpr const char* kName = "1765000000.M12P345.host,S=20:2,S";

// Holds one test's store and settings. Its methods are const because what they change is on disk,
// so a table test builds a new Store per case to keep one case's folders out of the next.
struct Store {
  Store() {
    settings.DirToMonitor = root;
    settings.StoreLayout = kMaildirLayout;
    settings.SpamAction = kMoveAction;
    settings.MoveDir = ".Junk";
  }
  // A Maildir as the mail server keeps it for user, its cur/ owned by the user with mode 0750.
  std::string maildir(const std::string& user) const {
    const std::string dir = root + "/" + user + "/Maildir";
    for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(dir + sub);
    // Only cur/ gets this owner and mode; new/ and tmp/ keep those of the test process. The first
    // test expects 12345, 23456 and 0750 on the whole new Junk folder, so they can only have come
    // from here.
    EXPECT_EQ(::chown((dir + "/cur").c_str(), 12345, 23456), 0);
    EXPECT_EQ(::chmod((dir + "/cur").c_str(), 0750), 0);
    return dir;
  }
  std::string deliver(const std::string& folderNew) const {
    const std::string path = folderNew + "/" + kName;
    // Does nothing for an existing new/, but makes a subfolder such as .Sent on the fly, with new/
    // alone and neither cur/ nor tmp/.
    std::filesystem::create_directories(folderNew);
    test::WriteBytes(path, "Subject: x\n\nSPAM\n");
    return path;
  }
  std::string move(const std::string& path, OwnFiles* own = nullptr, std::string* reason = nullptr) const {
    MessageFile message;
    EXPECT_EQ(OpenMessageBeneath(root, path, message), MessageOpen::Opened) << path;
    return MoveAction(settings, message, output, own, reason);
  }
  // Must stay the first member: root and output are initialised from it, in order of declaration.
  test::TempHome home;
  // The watched tree lies one level below home, which leaves room beside it for directories that
  // are outside the tree.
  std::string root = home.path() + "/vmail";
  std::string output = home.write("sa.tmp", kOutput);
  TIniRec settings;
};

void ExpectOwnerAndMode(const std::string& path, mode_t mode) {
  // lstat does not follow links, so a link in place of a folder would be judged by its own status.
  // The mask 07777 also brings in the setuid, setgid and sticky bits, which must be clear.
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_uid, 12345u) << path;
  EXPECT_EQ(st.st_gid, 23456u) << path;
  EXPECT_EQ(st.st_mode & 07777, mode) << path;
}

TEST(OwnFolderMove, SpamFromAnyFolderGoesToItsOwnMaildirsJunkMadeAndSubscribed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to the mail user needs root";
  // The second list has no newline after Sent, so one must be added before the new entry:
  // "INBOX\nSent" becomes "INBOX\nSent\nJunk\n", not "SentJunk". The third already holds a Junk
  // line and must come back byte for byte, its first line and blank line included.
  const struct {
    const char* what;
    const char* folder;         // where the spam arrives; "" for INBOX
    const char* subscriptions;  // before; nullptr: no file
    const char* expected;
  } cases[] = {
      {"inbox, no subscriptions yet", "", nullptr, "Junk\n"},
      {"a folder, others subscribed", "/.Sent", "INBOX\nSent", "INBOX\nSent\nJunk\n"},
      {"listed already", "", "V\t2\n\nJunk\n", "V\t2\n\nJunk\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Store store;
    const std::string ann = store.maildir("ann");
    const std::string bob = store.maildir("bob");
    if (c.subscriptions) test::WriteBytes(ann + "/subscriptions", c.subscriptions);
    const std::string path = store.deliver(ann + c.folder + "/new");
    OwnFiles own;

    ASSERT_EQ(store.move(path, &own), "Spam message moved.");
    EXPECT_FALSE(test::FileExists(path));
    const std::string junk = ann + "/.Junk";
    // maildirfolder is the file by which Maildir++ marks a directory as a subfolder of a Maildir.
    EXPECT_EQ(ListDir(junk), (Names{"cur", "maildirfolder", "new", "tmp"}));
    for (const char* dir : {"", "/cur", "/new", "/tmp"}) ExpectOwnerAndMode(junk + dir, 0750);
    const Names moved = ListDir(junk + "/new");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(ReadFile(junk + "/new/" + moved[0]), kOutput);
    EXPECT_EQ(own.take(), Names{junk + "/new/" + moved[0]});
    EXPECT_EQ(ReadFile(ann + "/subscriptions"), c.expected);
    EXPECT_FALSE(test::FileExists(ann + "/subscriptions.lock"));
    EXPECT_EQ(ListDir(ann + "/tmp"), Names{}) << "nothing of the making is left";
    EXPECT_FALSE(test::FileExists(bob + "/.Junk")) << "another user's Maildir is not touched";
  }
}

TEST(OwnFolderMove, AnExistingJunkIsUsedAsItIsAndSpamArrivingThereIsMarkedInPlace) {
  const Store store;
  const std::string ann = store.maildir("ann");
  // Only cur/ exists beforehand, so the move has to add new/ and tmp/ but must not add
  // maildirfolder or a subscription.
  std::filesystem::create_directories(ann + "/.Junk/cur");
  ASSERT_EQ(store.move(store.deliver(ann + "/new")), "Spam message moved.");
  EXPECT_EQ(ListDir(ann + "/.Junk"), (Names{"cur", "new", "tmp"})) << "what it lacked is made, nothing more";
  EXPECT_FALSE(test::FileExists(ann + "/subscriptions")) << "a folder the user has is listed as the user chose";

  const std::string inJunk = store.deliver(ann + "/.Junk/new");
  // Both actions use the same output path, so it is filled again and the second does not depend on
  // what the first left of it.
  test::WriteBytes(store.output, kOutput);
  EXPECT_EQ(store.move(inJunk), "Spam message marked.");
  EXPECT_FALSE(test::FileExists(inJunk));
  // One is the spam moved in before, the other the marked copy under its new name. A moved file
  // that had kept kName would have been overwritten by the second delivery, leaving one.
  EXPECT_EQ(ListDir(ann + "/.Junk/new").size(), 2u);
}

TEST(OwnFolderMove, AnUntrustworthyMaildirGetsNothingAndKeepsTheMessage) {
  const struct {
    const char* what;
    // Runs after the delivery, so the message is already in place when the Maildir goes bad.
    std::function<void(const std::string& maildir, const std::string& elsewhere)> spoil;
    const char* blamed;
  } cases[] = {
      {"Junk is a link",
       [](const std::string& m, const std::string& e) { std::filesystem::create_directory_symlink(e, m + "/.Junk"); },
       "/.Junk"},
      {"subscriptions is a link",
       [](const std::string& m, const std::string& e) {
         // The link's target does not exist: writing through it would create "list" in elsewhere,
         // which the comparison of directory listings would catch.
         std::filesystem::create_symlink(e + "/list", m + "/subscriptions");
       },
       "/subscriptions"},
      {"subscriptions has a second name elsewhere",
       [](const std::string& m, const std::string& e) {
         test::WriteBytes(e + "/secret", "not a list");
         // A hard link is a regular file, so a test for symbolic links does not notice it; its
         // link count of 2 does give it away.
         std::filesystem::create_hard_link(e + "/secret", m + "/subscriptions");
       },
       "/subscriptions"},
      {"subscriptions too large for a list",
       [](const std::string& m, const std::string&) {
         test::WriteBytes(m + "/subscriptions", std::string(2 * 1024 * 1024, 'x'));
       },
       "/subscriptions"},
      {"the mail server is writing the list",
       [](const std::string& m, const std::string&) { test::WriteBytes(m + "/subscriptions.lock", "INBOX\n"); },
       "/subscriptions"},
      {"tmp is a link",
       [](const std::string& m, const std::string& e) {
         // The name must be free before the link can take it; remove succeeds because tmp/ is
         // still empty.
         std::filesystem::remove(m + "/tmp");
         std::filesystem::create_directory_symlink(e, m + "/tmp");
       },
       "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Store store;
    const std::string ann = store.maildir("ann");
    const std::string elsewhere = store.home.path() + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string path = store.deliver(ann + "/new");
    c.spoil(ann, elsewhere);
    // Taken after spoil, since the hard link case puts a file of its own into elsewhere.
    const Names before = ListDir(elsewhere);
    std::string reason;

    EXPECT_EQ(store.move(path, nullptr, &reason), "Message move failed!");
    EXPECT_NE(reason.find(ann + c.blamed), std::string::npos) << reason;
    EXPECT_EQ(ReadFile(path), "Subject: x\n\nSPAM\n");
    EXPECT_EQ(ListDir(elsewhere), before);
    EXPECT_FALSE(test::FileExists(ann + "/.Junk/new")) << "no folder without its listing";
  }
}

// A lock whose writer died long ago holds nobody's change: it is taken over.
TEST(OwnFolderMove, ALockLeftLongAgoIsTakenOver) {
  const Store store;
  const std::string ann = store.maildir("ann");
  const std::string lock = ann + "/subscriptions.lock";
  test::WriteBytes(lock, "half a list");
  // Sets the modification time back 120 seconds and leaves the access time alone through
  // UTIME_OMIT. The change time becomes the present, so the lock's age shows only in its
  // modification time.
  const struct timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), old, 0), 0);
  ASSERT_EQ(store.move(store.deliver(ann + "/new")), "Spam message moved.");
  // The list is built afresh: nothing of "half a list" from the old lock gets into it.
  EXPECT_EQ(ReadFile(ann + "/subscriptions"), "Junk\n");
  EXPECT_FALSE(test::FileExists(lock));
}

TEST(OwnFolderMove, AMaildirSwappedAfterTheScanOrOutsideTheWatchedTreeGetsNothing) {
  const Store store;
  const std::string ann = store.maildir("ann");
  const std::string path = store.deliver(ann + "/.Sent/new");
  MessageFile message;
  ASSERT_EQ(OpenMessageBeneath(store.root, path, message), MessageOpen::Opened);
  // The folder the message was opened in is no longer the Maildir's.
  std::filesystem::rename(ann + "/.Sent", store.home.path() + "/.Sent");
  // The old path exists again but is another directory, without the message, so comparing path
  // names alone would not reveal the swap.
  std::filesystem::create_directories(ann + "/.Sent/new");
  std::string reason;
  EXPECT_EQ(MoveAction(store.settings, message, store.output, nullptr, &reason), "Message move failed!");
  EXPECT_NE(reason.find("find the Maildir of"), std::string::npos) << reason;
  EXPECT_FALSE(test::FileExists(ann + "/.Junk"));

  // Imported from outside the watched tree: no Maildir of a user there.
  const std::string outside = store.home.write("other/Maildir/new/x", "SPAM");
  // With new/ and cur/ it looks like a Maildir, so the refusal has to come from where it lies.
  std::filesystem::create_directories(store.home.path() + "/other/Maildir/cur");
  MessageFile imported;
  // Opening succeeds even outside root, which leaves the refusal to MoveAction.
  ASSERT_EQ(OpenMessageBeneath(store.root, outside, imported), MessageOpen::Opened);
  EXPECT_EQ(MoveAction(store.settings, imported, store.output, nullptr, &reason), "Message move failed!");
  EXPECT_EQ(ReadFile(outside), "SPAM");
  EXPECT_FALSE(test::FileExists(store.home.path() + "/other/Maildir/.Junk"));
}

}  // namespace
}  // namespace norvane
