// Every spam action undone: the original kept before the action comes back byte for byte, with
// its owner, mode and time, and is never scanned again; Norvane's copy goes; twice does nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine_fixture.h"
#include "processing/originals/originals_store.h"
#include "processing/restore/restore_original.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ReadFile;
using test::WaitFor;

// Delivers messages into the watched inbox, lets the engine carry out a spam action, then calls
// RestoreOriginal and compares the result with what was delivered. The fixture counts the engine's
// reports by path, which is how a test sees whether a restored file was taken for a new arrival.
// The usual order is start(), deliver(), handled() and restore(), with settle() before a check
// that nothing more was scanned. Tests that run in each layout take their paths from helpers,
// because a Maildir keeps its messages in new/.
constexpr uid_t kOwner = 65534;
constexpr gid_t kGroup = 65534;
constexpr time_t kMtime = 1700000000;

class EngineRestoreTest : public EngineTest {
 protected:
  EngineRestoreTest() {
    settings.KeepOriginals = 14;
    settings.KeepOriginalsMB = 1024;
    settings.MoveDir = home.path() + "/junk";
    std::filesystem::create_directories(settings.MoveDir);
  }

  // Call it once in a test, before the first delivery: a second call would connect the signal
  // again and double the counts.
  void start() {
    engine().StartMonitor();
    QObject::connect(&engine(), &Engine::messageProcessed,
                     [this](const std::string& path, const std::string&, const std::string& result) {
                       ++scans[path];
                       results[path] = result;
                       // emplace leaves an existing entry alone, so this map keeps a path's first
                       // result while results holds the latest. The two differ when a second file
                       // takes the same name.
                       firstResults.emplace(path, result);
                     });
  }

  // A message as a mail server delivers it: written elsewhere with its owner, mode and time, then renamed in.
  // Each delivery has a time of its own: a file of the same size and time on a recycled inode would
  // be the same file to the ledger.
  std::string deliver(const std::string& name, const std::string& body) {
    const std::string outside = home.write("outside/" + name, body);
    // Giving a file to another owner takes root's rights; without them this expectation fails.
    EXPECT_EQ(::chown(outside.c_str(), kOwner, kGroup), 0);
    EXPECT_EQ(::chmod(outside.c_str(), 0640), 0);
    // Delivery n, counted from 0, is stamped kMtime + n, so the third one gets 1700000002.
    // ExpectTheOriginal takes the same n. The 5 nanoseconds show whether a restore keeps the part
    // below a second.
    const time_t at = kMtime + deliveries++;
    const struct timespec times[2] = {{at, 5}, {at, 5}};
    EXPECT_EQ(::utimensat(AT_FDCWD, outside.c_str(), times, 0), 0);
    const std::string path = deliveryPath(name);
    std::filesystem::create_directories(engine_fixture::DirectoryOf(path));
    // A rename keeps owner, mode and time and shows the watcher a complete file. It throws if the
    // two directories are on different file systems.
    std::filesystem::rename(outside, path);
    return path;
  }

  // A failed wait ends only this helper, not the test that called it.
  void handled(const std::string& path) {
    ASSERT_TRUE(WaitFor([&] { return scans.count(path) && drained(); })) << path;
  }

  // Whatever the watcher reported before a last message is handled once it is.
  void settle() {
    // The number gives each sentinel a name of its own, so its report cannot be mistaken for an
    // earlier one. Its count is erased afterwards, but the file stays in the inbox.
    const std::string sentinel = drop("sentinel-" + std::to_string(++sentinels) + ".msg", "ham");
    handled(sentinel);
    scans.erase(sentinel);
  }

  // Runs beside the live engine on the engine's own ledger, with a new OriginalsStore over the
  // same state directory at each call. The time comes from the fixture's clock.
  RestoreResult restore(const std::string& which) {
    return RestoreOriginal(engine().book().ledger(), OriginalsStore(paths.StateDirectory()), settings, which,
                           clock.now().toMSecsSinceEpoch());
  }

  std::vector<std::string> kept() const { return test::ListDir(paths.StateDirectory() + "originals"); }

  std::map<std::string, int> scans;
  std::map<std::string, std::string> results;
  std::map<std::string, std::string> firstResults;
  int deliveries = 0;
  int sentinels = 0;
};

using EngineRestoreLayoutTest = InEachLayout<EngineRestoreTest>;
NORVANE_IN_EACH_LAYOUT(EngineRestoreLayoutTest);

// The delivery argument is the zero-based number of the deliver() call. lstat looks at the name
// itself, so a link to a matching file would not pass.
void ExpectTheOriginal(const std::string& path, const std::string& body, int delivery) {
  EXPECT_EQ(ReadFile(path), body) << path;
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_uid, kOwner);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, kMtime + delivery);
  EXPECT_EQ(st.st_mtim.tv_nsec, 5);
}

TEST_P(EngineRestoreLayoutTest, EveryActionIsUndoneByteForByteOnceAndTheOriginalIsNotScannedAgain) {
  const struct {
    const char* name;
    TSpamAction action;
    bool deleteOverPoints;
  } cases[] = {
      {"mark", kMarkAction, false},
      {"mark over the delete threshold", kMarkAction, true},
      {"delete", kDeleteAction, false},
      {"move", kMoveAction, false},
  };
  start();
  int restores = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings must be in place before the delivery, since a message is acted on by the
    // settings its scan began with.
    settings.SpamAction = c.action;
    settings.DoSpamDelPoints = c.deleteOverPoints;
    settings.SpamDelPoints = 1;
    // Restored messages of earlier cases stay in the folder. The marker is different in each case,
    // so the search for leftover copies below finds only this case's message.
    const std::string marker = "<case " + std::to_string(restores) + ">";
    // Mixed line ends make any newline conversion on the way to the store or back show up as a
    // difference.
    const std::string body = "Subject: offer\n\nSPAM " + marker + "\r\nwith a CR LF line\n";
    const std::string name = std::string("m") + std::to_string(restores) + ".msg";
    const std::string path = deliver(name, body);
    handled(path);
    ASSERT_NE(ReadFile(path), body);  // the action did its work

    const RestoreResult first = restore(path);
    EXPECT_TRUE(first.done) << first.text;
    EXPECT_EQ(first.text, "Restored: " + path + ".");
    ExpectTheOriginal(path, body, restores);
    const std::string dir = engine_fixture::DirectoryOf(path);
    for (const std::string& other : test::ListDir(dir))
      if (other != name) {
        EXPECT_EQ(ReadFile(dir + "/" + other).find(marker), std::string::npos) << "a copy: " << other;
      }
    EXPECT_TRUE(moved().empty());
    // A second scan of the restored file could still be on its way; only after the sentinel does a
    // count of 1 mean that none came.
    settle();
    EXPECT_EQ(scans[path], 1);

    const RestoreResult second = restore(path);
    EXPECT_TRUE(second.done);
    EXPECT_EQ(second.text, "Already restored: " + path + " (nothing done).");
    // The ledger's count rises by one for the two calls, since the second did nothing. The
    // increment also readies the number for the next case, where it serves as case and delivery
    // number alike.
    EXPECT_EQ(engine().book().ledger().restores(), ++restores);
  }
  engine().StopMonitor();
}

TEST_P(EngineRestoreLayoutTest, ATakenNameGetsAFreeOneBesideAndAChangedCopyIsLeft) {
  settings.SpamAction = kMoveAction;
  start();
  const std::string body = "SPAM moved and then taken\n";
  const std::string path = deliver("x.msg", body);
  handled(path);
  const std::vector<std::string> junk = moved();
  ASSERT_EQ(junk.size(), 1u);
  const std::string copy = (maildir() ? settings.MoveDir + "/new/" : settings.MoveDir + "/") + junk[0];
  // The edit makes the moved copy differ from what Norvane wrote, so the restore has to leave it
  // and say so.
  home.write(relative(copy), "the user edited the moved copy\n");
  const std::string taker = drop("x.msg", "ham that came under the same name");
  handled(taker);

  const RestoreResult result = restore(path);
  EXPECT_TRUE(result.done) << result.text;
  EXPECT_EQ(ReadFile(taker), "ham that came under the same name");
  EXPECT_EQ(ReadFile(copy), "the user edited the moved copy\n");
  EXPECT_NE(result.text.find("was changed since; it was left."), std::string::npos) << result.text;
  const std::string dir = engine_fixture::DirectoryOf(path);
  // Taken before settle(), whose sentinel would be one more name here. With the taker's name
  // removed, only the restored message may remain.
  std::vector<std::string> names = test::ListDir(dir);
  std::erase(names, "x.msg");
  ASSERT_EQ(names.size(), 1u);
  if (!maildir()) {
    EXPECT_EQ(names[0], "x_0.msg");
  }
  ExpectTheOriginal(dir + "/" + names[0], body, 0);
  // Cuts the text at the first full stop followed by a space, which drops the notice about the
  // changed copy. The dot in x_0.msg has no space after it and does not end the cut.
  EXPECT_EQ(result.text.substr(0, result.text.find(". ")), "Restored: " + dir + "/" + names[0]);
  settle();
  EXPECT_EQ(scans.count(dir + "/" + names[0]), 0u);
  engine().StopMonitor();
}

TEST_P(EngineRestoreLayoutTest, AMessageWhoseFolderIsGoneComesBackInTheFolderAbove) {
  settings.MonitorSubDirs = true;
  settings.SpamAction = kDeleteAction;
  start();
  // For Maildirs a Maildir++ folder of the inbox; its INBOX is the Maildir above.
  const std::string path = deliver(maildir() ? ".Sub/s.msg" : "sub/s.msg", "SPAM in a folder\n");
  handled(path);
  std::filesystem::remove_all(maildir() ? inbox + "/.Sub" : inbox + "/sub");

  const RestoreResult result = restore(path);
  EXPECT_TRUE(result.done) << result.text;
  const std::string at = maildir() ? inbox + "/new/s.msg" : inbox + "/s.msg";
  EXPECT_EQ(result.text, "Restored: " + at + ".");
  ExpectTheOriginal(at, "SPAM in a folder\n", 0);

  // A folder swapped for a link is not gone: nothing is written through it, nor above it.
  const std::string other = deliver(maildir() ? ".Other/o.msg" : "other/o.msg", "SPAM beside a link\n");
  handled(other);
  const std::string folder = engine_fixture::DirectoryOf(other);
  std::filesystem::create_directories(home.path() + "/elsewhere");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory_symlink(home.path() + "/elsewhere", folder);
  const RestoreResult refused = restore(other);
  EXPECT_FALSE(refused.done);
  // This is the system's text for ELOOP, the error for a link met where links may not be followed.
  EXPECT_NE(refused.text.find("Too many levels of symbolic links"), std::string::npos) << refused.text;
  EXPECT_TRUE(test::ListDir(home.path() + "/elsewhere").empty());
  EXPECT_FALSE(test::FileExists(maildir() ? inbox + "/new/o.msg" : inbox + "/o.msg"));
  engine().StopMonitor();
}

// Dovecot moves a message a client has seen from new/ to cur/ with its flags after the unique part.
TEST_F(EngineRestoreTest, AMaildirCopyAClientHasSeenIsRemovedFromCur) {
  useLayout(kMaildirLayout);
  start();
  const struct {
    const char* name;
    TSpamAction action;
    std::string maildir;  // where Norvane's copy lies
  } cases[] = {{"marked", kMarkAction, inbox}, {"moved", kMoveAction, settings.MoveDir}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.SpamAction = c.action;
    const std::string body = std::string("SPAM ") + c.name + " and seen\n";
    const std::string path = deliver(std::string(c.name) + ".msg", body);
    handled(path);
    std::string copy;
    // The copy need not carry the delivered name, so it is found by its body, which marking leaves
    // intact below the headers.
    for (const std::string& name : test::ListDir(c.maildir + "/new"))
      if (ReadFile(c.maildir + "/new/" + name).find(body) != std::string::npos) copy = name;
    ASSERT_FALSE(copy.empty());
    // In a Maildir name, ":2," opens the flags and S stands for seen. The restore therefore has to
    // find the copy under another folder and a longer name.
    std::filesystem::rename(c.maildir + "/new/" + copy, c.maildir + "/cur/" + copy + ":2,S");

    const RestoreResult result = restore(path);
    EXPECT_EQ(result.text, "Restored: " + path + ".");
    EXPECT_FALSE(test::FileExists(c.maildir + "/cur/" + copy + ":2,S"));
    EXPECT_EQ(ReadFile(path), body);
  }
  engine().StopMonitor();
}

TEST_F(EngineRestoreTest, IgnoreAndKeepOriginalsZeroKeepNothingAndALeftMessageHasNothingToRestore) {
  const struct {
    const char* name;
    TSpamAction action;
    int keepDays;
  } cases[] = {
      {"ignore", kIgnoreAction, 14},
      {"delete with KeepOriginals=0", kDeleteAction, 0},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.SpamAction = c.action;
    settings.KeepOriginals = c.keepDays;
    // Six letters of the case name give ignore.msg and delete.msg, so the two cases do not share a
    // path.
    const std::string path = deliver(std::string(c.name).substr(0, 6) + ".msg", "SPAM kept or not\n");
    handled(path);
    EXPECT_TRUE(kept().empty());
    const RestoreResult result = restore(path);
    EXPECT_FALSE(result.done);
  }
  const RestoreResult unknown = restore("4711");
  EXPECT_EQ(unknown.text, "Nothing to restore: the ledger knows no message \"4711\".");
  engine().StopMonitor();
}

// The user's file that took the message's name during the scan is not Norvane's copy: a restore
// must neither remove it nor give a second copy of the message that was renamed away.
TEST_P(EngineRestoreLayoutTest, AMessageWhoseNameHeldAnotherFileByTheActionsTurnHasNothingToRestore) {
  settings.SpamAction = kMarkAction;
  const std::string path = deliveryPath("r.msg");
  const std::string theirs = home.write("outside/theirs.msg", "the user's own file\n");
  settings.ExePath = test::WriteScript(home.path(), "replacing", test::StandInClassifier("9.0", "mv -f '" + theirs + "' '" + path + "'"));
  start();
  std::filesystem::rename(home.write("outside/r.msg", "SPAM renamed away during its scan\n"), path);
  // The file that took the name is a message of its own, scanned in its turn.
  ASSERT_TRUE(WaitFor([&] { return scans[path] == 2 && drained(); })) << results[path];
  // The first report belongs to the spam that was replaced, the latest to the user's file, which
  // is why both maps are needed here.
  EXPECT_EQ(firstResults[path], "Mark action: Message file was replaced during the scan; left alone.");
  EXPECT_EQ(results[path], "Non spam message.");

  const RestoreResult result = restore(path);
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.text, "Nothing to restore: the spam action left " + path + " as it was.");
  EXPECT_EQ(ReadFile(path), "the user's own file\n");
  engine().StopMonitor();
}

TEST_F(EngineRestoreTest, AnOriginalThatCannotBeKeptLeavesTheMessageAlone) {
  settings.SpamAction = kDeleteAction;
  // A link in the folder's place is refused: the originals never go where it points.
  std::filesystem::create_directories(home.path() + "/elsewhere");
  // The link has to be there before the engine handles its first spam, so that the first attempt
  // to keep an original meets it.
  std::filesystem::create_directory_symlink(home.path() + "/elsewhere", paths.StateDirectory() + "originals");
  start();
  const std::string path = deliver("k.msg", "SPAM with nowhere to keep it\n");
  handled(path);
  // The action is delete, yet the file must survive: without a kept original the action is not
  // carried out, as it could not be undone.
  EXPECT_EQ(ReadFile(path), "SPAM with nowhere to keep it\n");
  EXPECT_TRUE(test::ListDir(home.path() + "/elsewhere").empty());
  EXPECT_EQ(results[path], "Spam action: Original could not be kept; message left alone.");
  engine().StopMonitor();
}

}  // namespace
}  // namespace norvane
