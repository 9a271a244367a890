/*
 * Checks which messages CatchUpWalk finds in a store on disk and in what order, and how the result
 * of a walk started in the background comes back. The first test calls the static Walk and needs
 * change times that differ, so it touches its two messages until they do. The second uses start()
 * and waits for the finished signal.
 */
#include "processing/ledger/catch_up_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

// Expects root without a slash at its end, as one more character is cut for the separator:
// "/h/store/b.msg" below "/h/store" gives "b.msg".
std::vector<std::string> Names(const std::vector<FoundMessage>& found, const std::string& root) {
  std::vector<std::string> names;
  for (const FoundMessage& message : found) names.push_back(message.path.substr(root.size() + 1));
  return names;
}


TEST(CatchUpWalk, FindsMessagesChangedSinceOldestFirstWithoutFollowingLinks) {
  test::TempHome home;
  const std::string outside = home.write("outside/secret.msg", "not ours");
  const std::string store = home.path() + "/store";
  home.write("store/b.msg", "b");
  home.write("store/sub/a.msg", "a");
  // One file with another suffix and one whose suffix merely begins with .msg: the match has to
  // reach the end of the name.
  home.write("store/c.txt", "not a message");
  home.write("store/d.msgx", "not a message");
  std::filesystem::create_symlink(outside, store + "/link.msg");
  std::filesystem::create_directory_symlink(home.path() + "/outside", store + "/linked");

  // A since of 0 lets everything through. The last row lies 3,600 s, in nanoseconds, ahead of the
  // clock, so both messages changed before it and none is found.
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
  do {
    std::filesystem::permissions(store + "/b.msg", std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
  } while (IdentityOf(store + "/b.msg")->changedNs <= IdentityOf(store + "/sub/a.msg")->changedNs);
  // Stays false, so each walk runs to its end.
  const std::atomic<bool> stop{false};
  for (const Case& c : cases) {
    const auto found = CatchUpWalk::Walk({store, c.subtree, ".msg", c.since}, stop);
    EXPECT_EQ(Names(found, store), c.found) << c.subtree << " " << c.since;
  }
}

TEST(CatchUpWalk, HandsTheFindingsBackOnTheEventLoop) {
  test::TempHome home;
  home.write("store/x.msg", "x");
  CatchUpWalk walk;
  std::vector<FoundMessage> found;
  bool finished = false;
  // The paths are copied before the flag is set, so found is filled once the wait below ends.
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
