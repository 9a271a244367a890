// The timeline's own bookkeeping: which stages a message's line names when scans start again,
// entries repeat or stamps come for scans it does not know.
#include "processing/records/message_timeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "testsupport/testsupport.h"

namespace norvane {
namespace {

// The stage names of each Timeline line in the log, and the path it ends with.
std::vector<std::string> Lines(const std::string& file) {
  // Reduces each line to its stage names and path, so the expected texts do not depend on the
  // times logged between them. Lines of other kinds are passed over, and a log that was never
  // created counts as empty.
  std::vector<std::string> lines;
  std::istringstream log(test::FileExists(file) ? test::ReadFile(file) : "");
  for (std::string line; std::getline(log, line);) {
    const size_t at = line.find(" Timeline: ");
    if (at == std::string::npos) continue;
    // 11 is the length of " Timeline: ", both blanks included.
    std::istringstream words(line.substr(at + 11));
    std::string named;
    for (std::string word; words >> word;) {
      // The word "ms:" closes the stages and the next word is taken as the path, so paths in these
      // tests must not contain blanks.
      if (word == "ms:") {
        words >> word;
        named += "-> " + word;
        break;
      }
      // A word made up of digits and dots alone is a time and is dropped.
      if (word.find_first_not_of("0123456789.") != std::string::npos) named += word + " ";
    }
    lines.push_back(named);
  }
  return lines;
}

TEST(MessageTimeline, EachAppliedMessageHasOneLineWithTheStagesOfItsLastScan) {
  struct Case {
    const char* name;
    std::function<void(MessageTimeline&)> steps;
    std::vector<std::string> lines;
  } cases[] = {
      {"a spamd scan",
       [](MessageTimeline& t) {
         t.arrived("/in/a");
         t.queued("/in/a");
         // Links the message to its output file. The connected and answered stamps carry only that
         // file's path, so the timeline has to find the message through it.
         t.launched("/in/a", "/p/sa.tmp");
         t.connected("/p/sa.tmp");
         t.answered("/p/sa.tmp");
         t.applied("/in/a");
       },
       {"arrival queued launched connected answered applied -> /in/a"}},
      {"queued by a retry: no arrival of its own",
       [](MessageTimeline& t) {
         // Arrival of a different message. The line for /in/a names an arrival all the same, as it
         // does in the later cases where arrived is not called at all.
         t.arrived("/in/other");
         t.queued("/in/a");
         t.launched("/in/a", "/p/sa.tmp");
         t.answered("/p/sa.tmp");
         t.applied("/in/a");
       },
       {"arrival queued launched answered applied -> /in/a"}},
      {"started again: the stages of the first try are gone",
       [](MessageTimeline& t) {
         t.queued("/in/a");
         t.launched("/in/a", "/p/sa.tmp");
         t.connected("/p/sa.tmp");
         // A new launch discards the stamps of the first one and changes the output file, so
         // "connected" must be missing from the line below.
         t.launched("/in/a", "/p/sa-1.tmp");
         t.connected("/p/sa.tmp");  // the first try's output file is no longer this message's
         t.answered("/p/sa-1.tmp");
         t.applied("/in/a");
       },
       {"arrival queued launched answered applied -> /in/a"}},
      {"two entries of one message and two scans at once",
       [](MessageTimeline& t) {
         t.queued("/in/a");
         t.queued("/in/b");
         t.queued("/in/a");
         t.launched("/in/a", "/p/sa.tmp");
         t.launched("/in/b", "/p/sa-1.tmp");
         t.connected("/p/sa-1.tmp");
         t.answered("/p/sa-1.tmp");
         t.answered("/p/sa.tmp");
         t.applied("/in/a");
         t.applied("/in/b");
         // The first applied wrote the line and ended the bookkeeping for /in/a, so neither this
         // call nor the late stamp after it may add another. Lines come in the order of the
         // applied calls.
         t.applied("/in/a");  // its second entry: already handled, nothing more to say
         t.connected("/p/sa.tmp");
       },
       {"arrival queued launched answered applied -> /in/a",
        "arrival queued launched connected answered applied -> /in/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    test::FixedClock clock{QDateTime(QDate(2027, 1, 3), QTime(9, 0))};
    const DebugLog debug(true, home.file("debug.log"), clock);
    MessageTimeline timeline(debug);
    c.steps(timeline);
    EXPECT_EQ(Lines(home.file("debug.log")), c.lines);
  }
}

TEST(MessageTimeline, WithTheDebugLogOffNothingIsWritten) {
  test::TempHome home;
  test::FixedClock clock{QDateTime(QDate(2027, 1, 3), QTime(9, 0))};
  const DebugLog debug(false, home.file("debug.log"), clock);
  MessageTimeline timeline(debug);
  timeline.queued("/in/a");
  timeline.launched("/in/a", "/p/sa.tmp");
  timeline.applied("/in/a");
  // The file must not even be created, which is more than finding no Timeline line in it.
  EXPECT_FALSE(test::FileExists(home.file("debug.log")));
}

}  // namespace
}  // namespace norvane
