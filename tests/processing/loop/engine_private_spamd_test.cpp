// The engine on its own spamd: a burst through the daemon's deaths loses and repeats nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>

#include "engine_fixture.h"
#include "testsupport/spamd_support.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

// Sends a burst of messages through an engine that runs its own spamd, kills that daemon with
// SIGKILL twice on the way, and checks that each message is reported once and that the spam
// carries its mark. The fixture sets up the private daemon and finds it among the test process's
// children by its socket argument. The test connects its counters before it starts the monitor, so
// no report or status line is missed.
class EnginePrivateSpamdTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!test::HaveSpamd() || !test::HaveSpamAssassin()) GTEST_SKIP() << "spamd or SpamAssassin is not installed";
    settings.SpamdHosts = "private";
    settings.ConfigDir = "/usr/share/spamassassin";
    settings.UserPrefs = test::SourcePath("packaging/user_prefs.txt");
    settings.Options = "-L";
    settings.ParallelScans = 2;
    settings.ScanTimeout = 120;
    settings.CatchUp = false;
  }

  // The daemon of this run: the spamd that is our child, on the run's private socket.
  pid_t daemon() const { return test::ChildWithArgument(::getpid(), "--socketpath=" + paths.PrivateTempDir + "spamd.sock"); }
};

TEST_F(EnginePrivateSpamdTest, ABurstThroughTwoKillsOfTheDaemonIsHandledOnceEachWithTheRightVerdict) {
  std::map<std::string, int> handled;
  std::vector<std::string> statuses;
  QObject::connect(&engine(), &Engine::messageProcessed,
                   [&](const std::string& path, const std::string&, const std::string&) { ++handled[path]; });
  QObject::connect(&engine(), &Engine::facesChanged,
                   [&](const FacesState& faces) { statuses.push_back(faces.statusLine); });
  engine().StartMonitor();
  constexpr int kBurst = 200;
  for (int i = 0; i < kBurst; ++i)
    drop("m" + std::to_string(i) + ".msg", i % 2 ? test::HamMessage() : test::GtubeMessage());
  // With a burst of 200 the kills wait for 40 and then 100 different paths. The map has one key
  // per path, so a repeated report cannot bring a kill forward.
  for (const size_t killAt : {kBurst / 5, kBurst / 2}) {
    ASSERT_TRUE(test::WaitFor([&] { return handled.size() >= killAt; }, std::chrono::seconds(180)));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Starting SpamAssassin daemon..."), statuses.end());
    const pid_t pid = daemon();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Between two daemons no child matches and daemon() gives 0, which also differs from the old
    // pid. Without the second condition that gap would pass as a restart.
    ASSERT_TRUE(test::WaitFor([&] { return daemon() != pid && daemon() != 0; }, std::chrono::seconds(30)));
  }
  ASSERT_TRUE(test::WaitFor([&] { return handled.size() == kBurst && drained(); }, std::chrono::seconds(300)));
  for (const auto& [path, times] : handled) EXPECT_EQ(times, 1) << path;
  const RunCounters& counters = engine().faces().counters;
  EXPECT_EQ(counters.ProcessedCount, kBurst);
  EXPECT_EQ(counters.SkippedCount, 0);
  EXPECT_EQ(counters.SpamCount, kBurst / 2);
  EXPECT_EQ(counters.NonSpamCount, kBurst / 2);
  for (int i = 0; i < kBurst; i += 2) {
    const std::string path = inbox + "/m" + std::to_string(i) + ".msg";
    EXPECT_NE(test::ReadFile(path).find("X-Spam-Flag: YES"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace norvane
