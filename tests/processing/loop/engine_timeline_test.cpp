// The per-message timeline in the debug log: one line per applied message, its stages in order.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "engine_fixture.h"
#include "processing/ledger/ledger.h"
#include "testsupport/spamd_support.h"
#include "testsupport/wait_for.h"

namespace norvane {
namespace {

// Sends one message through the engine for each table row and compares the debug log's timeline
// with the stages that row expects. The row picks the classifier route and whether the message is
// written before or after StartMonitor. Settings are filled in before that call. The log is read
// only once the message is handled and the engine drained, so the line is complete by then.
struct TimelineCase {
  const char* name;
  enum Through { Program, SpamdHost, OwnSpamd } through;  // the stand-in program or a real spamd
  bool beforeStart;                                       // found by the catch-up, else reported by the watcher
  bool debugMode;
  std::vector<std::string> stages;  // what the line names, in order; none: no line
};

void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

class EngineTimelineTest : public EngineTest, public ::testing::WithParamInterface<TimelineCase> {
 protected:
  // The " Timeline: " lines of the debug log, without the date.
  std::vector<std::string> timelineLines() const {
    std::vector<std::string> lines;
    // A log file that does not exist reads as empty text, so the row with debug off gets an empty
    // list.
    std::istringstream log(test::FileExists(paths.DebugLogFile) ? test::ReadFile(paths.DebugLogFile) : "");
    for (std::string line; std::getline(log, line);) {
      const size_t at = line.find(" Timeline: ");
      if (at == std::string::npos) continue;
      // getline strips only the newline; a carriage return left behind would break the test's
      // check that the line ends with the path.
      if (line.ends_with('\r')) line.pop_back();
      lines.push_back(line.substr(at + 11));
    }
    return lines;
  }
};

TEST_P(EngineTimelineTest, OneLinePerMessageHoldsItsStagesInOrder) {
  const TimelineCase& c = GetParam();
  // Declared outside the block that fills it, so the server outlives that block and is still there
  // for the scan.
  std::unique_ptr<test::SpamdServer> spamd;
  if (c.through != TimelineCase::Program) {
    if (!test::HaveSpamd() || !test::HaveSpamAssassin()) GTEST_SKIP() << "spamd or SpamAssassin is not installed";
    settings.MaxMessageSize = 500;
  }
  if (c.through == TimelineCase::SpamdHost) {
    spamd = std::make_unique<test::SpamdServer>();
    ASSERT_EQ(spamd->error(), "");
    settings.SpamdHosts = spamd->socketPath();
  }
  if (c.through == TimelineCase::OwnSpamd) {
    settings.SpamdHosts = "private";
    settings.ConfigDir = "/usr/share/spamassassin";
    settings.UserPrefs = test::SourcePath("packaging/user_prefs.txt");
    settings.Options = "-L";
  }
  paths.DebugMode = c.debugMode;
  settings.ParallelScans = 2;
  // Either body has to be judged spam, since SpamCount is checked below; SpamAssassin does that
  // for the GTUBE test text.
  const std::string body = c.through != TimelineCase::Program ? test::GtubeMessage() : "SPAM one";
  std::string path;
  if (c.beforeStart) {
    Ledger(LedgerFile(paths)).setHeartbeatNs(1);  // the message arrived after the last run
    path = drop("a.msg", body);
  }
  int handled = 0;
  QObject::connect(&engine(), &Engine::messageProcessed,
                   [&](const std::string&, const std::string&, const std::string&) { ++handled; });
  engine().StartMonitor();
  if (!c.beforeStart) path = drop("a.msg", body);
  ASSERT_TRUE(test::WaitFor([&] { return handled == 1 && drained(); }, std::chrono::seconds(120)));
  EXPECT_EQ(engine().faces().counters.SpamCount, 1);

  const std::vector<std::string> lines = timelineLines();
  if (c.stages.empty()) {
    EXPECT_TRUE(lines.empty());
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  const std::string tail = " ms: " + path;
  ASSERT_TRUE(line.ends_with(tail)) << line;
  std::istringstream words(line.substr(0, line.size() - tail.size()));
  std::vector<std::string> names;
  double before = 0;
  for (std::string name; words >> name;) {
    // Each number is time since arrival, not a stage's own length, so it may repeat but not fall:
    // 0.000, 0.120, 0.120 passes. A last name without a number leaves -1, which fails the check.
    double ms = -1;
    words >> ms;
    names.push_back(name);
    EXPECT_GE(ms, before) << name << " in " << line;
    before = ms;
  }
  EXPECT_EQ(names, c.stages) << line;
  // The loop would accept a first stage at 5.000 too; these 14 characters pin arrival to zero.
  EXPECT_EQ(line.substr(0, 14), "arrival 0.000 ") << line;
}

const std::vector<std::string> kProgramStages{"arrival", "queued", "launched", "answered", "applied"};
// A spamd scan has one stage more than a program's, between launch and answer.
const std::vector<std::string> kSpamdStages{"arrival", "queued", "launched", "connected", "answered", "applied"};

// The row names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, without duplicates.
INSTANTIATE_TEST_SUITE_P(
    Scans, EngineTimelineTest,
    ::testing::Values(TimelineCase{"program_watched", TimelineCase::Program, false, true, kProgramStages},
                      TimelineCase{"program_caught_up", TimelineCase::Program, true, true, kProgramStages},
                      TimelineCase{"spamd_watched", TimelineCase::SpamdHost, false, true, kSpamdStages},
                      TimelineCase{"own_spamd_while_it_starts", TimelineCase::OwnSpamd, true, true, kSpamdStages},
                      TimelineCase{"debug_off", TimelineCase::Program, false, false, {}}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
