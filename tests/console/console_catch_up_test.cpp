// The built program with a fast fake classifier: every message handled exactly once when the
// kernel's change queue overflows and when the program is killed in the middle of a burst.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "program_run.h"
#include "testsupport/testsupport.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

using test::ConsoleProgram;
using test::ReadFile;
using test::WaitFor;

// Flags every message, adding its header to whatever the message already holds: a message
// scanned twice shows two.
constexpr const char* kFlagEverything = "printf 'X-Spam-Flag: YES\\nX-Spam-Status: Yes, hits=9.0 required=5.0\\n'\ncat\n";

size_t Flags(const std::string& path) {
  const std::string text = ReadFile(path);
  size_t count = 0;
  const std::string flag = "X-Spam-Flag: YES";
  for (size_t at = text.find(flag); at != std::string::npos; at = text.find(flag, at + 1)) ++count;
  return count;
}

long MaxQueuedEvents() {
  long events = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> events;
  return events;
}

bool Stopped(qint64 pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t state = stat.rfind(") ");
  return state != std::string::npos && stat.size() > state + 2 && stat[state + 2] == 'T';
}

class ConsoleCatchUp : public ::testing::Test {
 protected:
  void SetUp() override {
    inbox = home.path() + "/inbox";
    std::filesystem::create_directories(inbox);
    const std::string script = test::WriteScript(home.path(), "classifier", kFlagEverything);
    home.write("norvane.ini", "[settings]\r\nDirToMonitor=" + inbox + "\r\nSpamAction=1\r\nCatchUp=1\r\nLogFile=" +
                                  home.file("norvane.log") + "\r\n[spamassassin]\r\nSpamdHosts=\r\nExePath=" + script +
                                  "\r\nConfigDir=" + home.path() + "\r\nUserPrefs=" + home.write("prefs", "") +
                                  "\r\n");
  }

  std::vector<std::string> deliver(const std::string& prefix, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
      paths.push_back(home.write("inbox/" + prefix + std::to_string(i) + ".msg", "Subject: " + prefix + "\n\nbody\n"));
    return paths;
  }

  bool allFlagged(const std::vector<std::string>& messages) {
    return std::all_of(messages.begin(), messages.end(), [](const std::string& path) { return Flags(path) > 0; });
  }

  // Waits for every message to be flagged, then for one more: whatever was queued before it is
  // handled by then. The run then ends cleanly.
  void finish(ConsoleProgram& run, const std::vector<std::string>& messages) {
    ASSERT_TRUE(WaitFor([&] { return allFlagged(messages); }, std::chrono::seconds(60)));
    const std::string sentinel = home.write("inbox/sentinel.msg", "Subject: last\n\nbody\n");
    ASSERT_TRUE(WaitFor([&] {
      const auto paths = run.handledPaths();
      return std::find(paths.begin(), paths.end(), sentinel) != paths.end();
    }));
    run.process().terminate();
    ASSERT_TRUE(run.process().waitForFinished(30000));
    run.pump();
  }

  test::TempHome home;
  std::string inbox;
};

// The flood alternates creating and removing one file that is no message while the program is
// stopped, until it holds more events than the kernel queues: the messages delivered before and
// after that point are found by the catch-up after the overflow, each once.
TEST_F(ConsoleCatchUp, OverflowWhileStoppedHandlesEveryMessageOnce) {
  const long maxQueued = MaxQueuedEvents();
  if (maxQueued <= 0 || maxQueued > 200000) GTEST_SKIP() << "inotify queue limit " << maxQueued << " out of reach";
  ConsoleProgram run(home.path());
  ASSERT_TRUE(run.start()) << run.err;
  ASSERT_EQ(::kill(static_cast<pid_t>(run.pid()), SIGSTOP), 0);
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } resume{static_cast<pid_t>(run.pid())};
  ASSERT_TRUE(WaitFor([&] { return Stopped(run.pid()); }));

  std::vector<std::string> messages = deliver("before", 5);
  const std::string flood = home.file("inbox/flood.tmp");
  for (long i = 0; i <= maxQueued / 2; ++i) {
    std::ofstream{flood};
    std::filesystem::remove(flood);
  }
  for (std::string& path : deliver("after", 5)) messages.push_back(std::move(path));
  ASSERT_EQ(::kill(resume.pid, SIGCONT), 0);

  finish(run, messages);
  EXPECT_NE(run.err.find("overflowed"), std::string::npos) << run.err;
  std::map<std::string, int> handled;
  for (const std::string& path : run.handledPaths()) ++handled[path];
  for (const std::string& path : messages) {
    EXPECT_EQ(handled[path], 1) << path;
    EXPECT_EQ(Flags(path), 1u) << path;
  }
}

// A burst is cut by kill -9 and the program started again: every message is handled once across
// the two runs, and one marked before the crash is not marked again. Only the message in hand at
// the instant of the kill may be handled twice or go unprinted: its ledger row can be lost.
TEST_F(ConsoleCatchUp, KillInABurstHandlesEveryMessageOnceAcrossTwoRuns) {
  constexpr int kBurst = 500;
  std::vector<std::string> messages;
  std::set<std::string> flaggedAtKill;
  std::map<std::string, int> handled;
  {
    ConsoleProgram first(home.path());
    ASSERT_TRUE(first.start()) << first.err;
    messages = deliver("burst", kBurst);
    ASSERT_TRUE(WaitFor([&] { return first.handledPaths().size() >= kBurst / 5; }));
    first.process().kill();
    ASSERT_TRUE(first.process().waitForFinished(30000));
    for (const std::string& path : first.handledPaths()) ++handled[path];
    for (const std::string& path : messages)
      if (Flags(path) > 0) flaggedAtKill.insert(path);
  }
  ASSERT_LT(flaggedAtKill.size(), messages.size()) << "the burst ended before the kill";

  ConsoleProgram second(home.path());
  ASSERT_TRUE(second.start()) << second.err;
  finish(second, messages);
  int markedAgain = 0;
  for (const std::string& path : second.handledPaths()) {
    ++handled[path];
    markedAgain += flaggedAtKill.count(path);
  }
  EXPECT_LE(markedAgain, 1);
  int inHand = 0;
  for (const std::string& path : messages) {
    EXPECT_LE(handled[path], 1) << path;
    EXPECT_GE(Flags(path), 1u) << path;
    inHand += handled[path] != 1 || Flags(path) != 1;
  }
  EXPECT_LE(inHand, 1);
}

// A ledger spoiled while the program was stopped ends no start: it is set aside with a warning,
// and what was delivered meanwhile is handled; nothing marked before is marked again.
TEST_F(ConsoleCatchUp, ASpoiledLedgerIsSetAsideAndTheMailDeliveredMeanwhileIsHandled) {
  std::vector<std::string> messages;
  {
    ConsoleProgram first(home.path());
    ASSERT_TRUE(first.start()) << first.err;
    messages = deliver("before", 3);
    finish(first, messages);
  }
  std::ofstream(home.file("norvane.db"), std::ios::trunc) << "spoiled while stopped\n";
  const std::vector<std::string> meanwhile = deliver("meanwhile", 3);
  messages.insert(messages.end(), meanwhile.begin(), meanwhile.end());

  ConsoleProgram second(home.path());
  ASSERT_TRUE(second.start()) << second.err;
  finish(second, meanwhile);
  EXPECT_EQ(second.process().exitCode(), 0);
  EXPECT_NE(second.err.find("it was set aside as \"" + home.file("norvane.db.unusable-")), std::string::npos)
      << second.err;
  for (const std::string& path : messages) EXPECT_EQ(Flags(path), 1u) << path;
}

}  // namespace
}  // namespace norvane
