#include "processing/book/catch_up_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

// Drops root and the slash after it: with root "/h/store", "/h/store/sub/a.msg" becomes
// "sub/a.msg". The order of found is kept, so comparing the names also checks the sorting.
std::vector<std::string> Names(const std::vector<FoundMessage>& found, const std::string& root) {
  std::vector<std::string> names;
  for (const FoundMessage& message : found) names.push_back(message.path.substr(root.size() + 1));
  return names;
}

// The names below root of the finds that pick takes, sorted.
std::vector<std::string> SortedNames(const std::vector<FoundMessage>& found, const std::string& root,
                                     const std::function<bool(const FoundMessage&)>& pick) {
  std::vector<std::string> names;
  for (const FoundMessage& message : found)
    if (pick(message)) names.push_back(message.path.substr(root.size() + 1));
  std::sort(names.begin(), names.end());
  return names;
}

void MakeMaildirs(const test::TempHome& home, std::initializer_list<const char*> maildirs) {
  for (const char* maildir : maildirs)
    for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(home.file(maildir + std::string(sub)));
}

TEST(CatchUpWalk, FindsMessagesChangedSinceOldestFirstWithoutFollowingLinks) {
  test::TempHome home;
  const std::string outside = home.write("outside/secret.msg", "not ours");
  const std::string store = home.path() + "/store";
  home.write("store/b.msg", "b");
  home.write("store/sub/a.msg", "a");
  home.write("store/c.txt", "not a message");
  home.write("store/d.msgx", "not a message");
  // Both links lead to a real message outside the store, and link.msg even has the right suffix: a
  // walk that followed either would report one name too many.
  std::filesystem::create_symlink(outside, store + "/link.msg");
  std::filesystem::create_directory_symlink(home.path() + "/outside", store + "/linked");

  struct Case {
    bool subtree;
    std::int64_t since;
    std::vector<std::string> found;
  } cases[] = {
      {true, 0, {"sub/a.msg", "b.msg"}},
      {false, 0, {"b.msg"}},
      {true, WallClockNs() + 3'600'000'000'000, {}},  // nothing changed after the heartbeat
  };
  // A ctime cannot be set: touch a.msg, then b.msg until the clock's grain puts it later.
  std::filesystem::permissions(store + "/sub/a.msg", std::filesystem::perms::owner_all);
  // Adding a read bit that is already there leaves the mode alone but still moves the ctime. Equal
  // stamps repeat the loop too, as they would leave the order of the two files open.
  do {
    std::filesystem::permissions(store + "/b.msg", std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
  } while (IdentityOf(store + "/b.msg")->changedNs <= IdentityOf(store + "/sub/a.msg")->changedNs);
  const std::atomic<bool> stop{false};
  for (const Case& c : cases) {
    const auto found = CatchUpWalk::Walk({store, c.subtree, ".msg", c.since}, stop);
    EXPECT_EQ(Names(found, store), c.found) << c.subtree << " " << c.since;
  }
}

// Only the files in a Maildir's new/ are messages, whatever their names; dot names, tmp/, cur/
// and directories named new that are no Maildir's are not. What lies in the tmp/ of the Maildirs
// walked and of their folders is found apart: an action cut off may have left its copy there.
TEST(CatchUpWalk, InMaildirsFindsWhatArrivedInNew) {
  test::TempHome home;
  const std::string store = home.path() + "/store";
  MakeMaildirs(home, {"store", "store/.Junk", "store/users/ann"});
  home.write("store/new/1765000000.M1P1.host,S=5", "inbox");
  home.write("store/new/.hidden", "not a message");
  home.write("store/tmp/1765000000.M2P1.host", "being written");
  home.write("store/cur/1765000000.M3P1.host:2,S", "seen");
  home.write("store/.Junk/new/j", "junk");
  home.write("store/.Junk/tmp/t", "being written");
  home.write("store/users/ann/new/a.msg", "ann");
  home.write("store/users/ann/cur/c", "seen");
  home.write("store/users/ann/tmp/t", "being written");
  home.write("store/notes/new/n", "no Maildir around it");
  home.write("store/notes/tmp/t", "no Maildir around it");
  std::filesystem::create_symlink(home.path(), store + "/linked");

  const std::atomic<bool> stop{false};
  const struct {
    bool subtree;
    std::vector<std::string> found;
    std::vector<std::string> inTmp;
  } cases[] = {
      {false, {"new/1765000000.M1P1.host,S=5"}, {".Junk/tmp/t", "tmp/1765000000.M2P1.host"}},
      {true,
       {".Junk/new/j", "new/1765000000.M1P1.host,S=5", "users/ann/new/a.msg"},
       {".Junk/tmp/t", "tmp/1765000000.M2P1.host", "users/ann/tmp/t"}},
  };
  for (const auto& c : cases) {
    const auto found = CatchUpWalk::Walk({store, c.subtree, ".msg", 0, true}, stop);
    EXPECT_EQ(SortedNames(found, store, [](const FoundMessage& f) { return !f.inTmp; }), c.found) << c.subtree;
    EXPECT_EQ(SortedNames(found, store, [](const FoundMessage& f) { return f.inTmp; }), c.inTmp) << c.subtree;
  }
}

// For learning from moves the walk also looks where users move messages to: cur/ and the Maildir++
// folders, whatever the subtree says; those finds are seen ones, never new messages.
TEST(CatchUpWalk, ForLearningAlsoFindsSeenMessagesNeverAsNewOnes) {
  test::TempHome home;
  const std::string store = home.path() + "/store";
  MakeMaildirs(home, {"store", "store/.Junk"});
  home.write("store/new/n", "inbox");
  home.write("store/cur/c:2,S", "seen");
  home.write("store/tmp/t", "being written");
  home.write("store/.Junk/new/j", "junk");
  home.write("store/.Junk/cur/k:2,S", "seen junk");
  home.write("store/.Junk/tmp/t", "being written");

  const std::atomic<bool> stop{false};
  const struct {
    bool subtree;
    std::vector<std::string> fresh;
    std::vector<std::string> seen;
  } cases[] = {
      {false, {"new/n"}, {".Junk/cur/k:2,S", ".Junk/new/j", "cur/c:2,S"}},
      {true, {".Junk/new/j", "new/n"}, {".Junk/cur/k:2,S", "cur/c:2,S"}},
  };
  for (const auto& c : cases) {
    const auto found = CatchUpWalk::Walk({store, c.subtree, ".msg", 0, true, true}, stop);
    EXPECT_EQ(SortedNames(found, store, [](const FoundMessage& f) { return !f.inTmp && !f.seen; }), c.fresh)
        << c.subtree;
    EXPECT_EQ(SortedNames(found, store, [](const FoundMessage& f) { return !f.inTmp && f.seen; }), c.seen)
        << c.subtree;
  }
}

// Asked for no messages (no catch-up) a walk finds only what a cut-off action may have left: the
// hidden names, and in Maildirs what lies in tmp/.
TEST(CatchUpWalk, WithoutMessagesFindsOnlyWhatCutOffActionsLeft) {
  test::TempHome home;
  const std::string store = home.path() + "/store";
  for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(store + sub);
  home.write("store/a.msg", "a message");
  home.write("store/.a.msg.norvane-00112233aabbccdd", "set aside");
  home.write("store/new/n", "a Maildir message");
  home.write("store/new/.n.norvane-44556677eeff0011", "set aside");
  home.write("store/cur/c:2,S", "seen");
  home.write("store/tmp/t", "maybe a copy");

  const std::atomic<bool> stop{false};
  const struct {
    bool maildir;
    std::vector<std::string> leftovers;
    std::vector<std::string> inTmp;
  } cases[] = {
      {false, {".a.msg.norvane-00112233aabbccdd"}, {}},
      {true, {"new/.n.norvane-44556677eeff0011"}, {"tmp/t"}},
  };
  for (const auto& c : cases) {
    CatchUpRequest request{store, false, ".msg", 0, c.maildir, true, false};
    std::vector<std::string> leftovers, inTmp, others;
    for (const FoundMessage& found : CatchUpWalk::Walk(request, stop))
      (found.leftover ? leftovers : found.inTmp ? inTmp : others).push_back(found.path.substr(store.size() + 1));
    EXPECT_EQ(leftovers, c.leftovers) << c.maildir;
    EXPECT_EQ(inTmp, c.inTmp) << c.maildir;
    EXPECT_TRUE(others.empty()) << c.maildir;
  }
}

TEST(CatchUpWalk, HandsTheFindingsBackOnTheEventLoop) {
  test::TempHome home;
  home.write("store/x.msg", "x");
  CatchUpWalk walk;
  std::vector<FoundMessage> found;
  bool finished = false;
  QObject::connect(&walk, &CatchUpWalk::finished, [&](const std::vector<FoundMessage>& f) {
    found = f;
    finished = true;
  });
  walk.start({home.path() + "/store", false, ".msg", 0});
  EXPECT_TRUE(walk.running());
  ASSERT_TRUE(test::WaitFor([&] { return finished; }));
  EXPECT_FALSE(walk.running());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, home.path() + "/store/x.msg");
}

}  // namespace
}  // namespace norvane
