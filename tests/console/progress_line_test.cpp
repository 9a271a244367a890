// The console run's progress line: its text, and that it is said while messages wait.
#include "console/progress_line.h"

#include <gtest/gtest.h>

#include "processing/loop/engine_fixture.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

TEST(ProgressText, SaysQueueDoneRateAndTimeToDrain) {
  const struct {
    std::size_t queued;
    std::uint64_t done;
    double rate;
    const char* text;
  } cases[] = {
      {10, 0, 0, "Progress: 10 queued, 0 done, 0.0/s, time to drain unknown"},
      {10, 5, 4, "Progress: 10 queued, 5 done, 4.0/s, about 3 s to drain"},
      {1200, 300, 5, "Progress: 1200 queued, 300 done, 5.0/s, about 4 min 0 s to drain"},
      {50000, 7, 0.25, "Progress: 50000 queued, 7 done, 0.2/s, about 55 h 33 min to drain"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressText(c.queued, c.done, c.rate), c.text) << c.text;
}

TEST_F(EngineTest, TheProgressLineIsSaidWhileMessagesWait) {
  std::vector<std::string> said;
  ProgressLine progress(engine(), [&](const std::string& text) { said.push_back(text); });
  progress.setInterval(std::chrono::milliseconds(50));
  // Queued by hand before the monitor starts: they wait until it does.
  for (const char* name : {"a.msg", "b.msg", "c.msg"}) engine().QueueMessage(drop(name, "ham"));
  ASSERT_TRUE(test::WaitFor([&] { return !said.empty(); }));
  EXPECT_EQ(said.front(), "Progress: 3 queued, 0 done, 0.0/s, time to drain unknown");
}

}  // namespace
}  // namespace norvane
