/*
 * Checks where a catch-up begins and the on-disk values that decide it. The first test feeds plain
 * numbers and a fixed clock value to the choice itself, so it needs no files. The other two run on
 * a fresh TempHome each: one writes the heartbeat file and reads it back, the other ages files to
 * see which count as a trace.
 */
#include "processing/book/catch_up_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <vector>

#include "testsupport/testsupport.h"

namespace norvane {
namespace {

constexpr std::int64_t kNow = 1'000'000;
constexpr std::optional<std::int64_t> kNone;

// A heartbeat later than kNow is dropped, the smaller of those left wins, and the trace matters
// only when none is left. With the ledger at 1,000,005 and the file at 900 the start is 900,
// though the trace says 10.
TEST(CatchUpStart, TheOlderBelievableHeartbeatElseTheOldestTraceElseNow) {
  const struct {
    const char* what;
    std::optional<std::int64_t> ledger, file, trace;
    std::int64_t start;
  } cases[] = {
      {"both agree", 900, 900, 10, 900},
      {"the ledger behind (lost WAL, restored backup)", 700, 900, 10, 700},
      {"the file behind", 900, 800, 10, 800},
      {"the ledger new: the file's", kNone, 900, 10, 900},
      {"the file gone: the ledger's", 900, kNone, 10, 900},
      {"the ledger's ahead of the clock counts for none", kNow + 5, 900, 10, 900},
      {"both ahead: the oldest trace", kNow + 5, kNow + 9, 10, 10},
      {"no heartbeat: the oldest trace", kNone, kNone, 10, 10},
      {"a trace ahead of the clock: now", kNone, kNone, kNow + 1, kNow},
      {"nothing at all, the first start: now", kNone, kNone, kNone, kNow},
      {"a heartbeat of now itself is believed", kNow, kNone, 10, kNow},
  };
  for (const auto& c : cases) EXPECT_EQ(CatchUpStartNs(c.ledger, c.file, c.trace, kNow), c.start) << c.what;
}

TEST(CatchUpStart, TheHeartbeatFileReadsBackWhatWasWrittenAndNothingElse) {
  const test::TempHome home;
  const std::string file = home.file("norvane.state");
  EXPECT_FALSE(ReadHeartbeatFile(file));
  ASSERT_TRUE(WriteHeartbeatFile(file, 1767225600123456789));
  EXPECT_EQ(ReadHeartbeatFile(file), 1767225600123456789);
  // The last entry is all digits, but a hundred of them overflow 64 bits.
  for (const std::string& bad : std::vector<std::string>{"", "abc\n", "12 34\n", "12x", std::string(100, '1')}) {
    home.write("norvane.state", bad);
    EXPECT_FALSE(ReadHeartbeatFile(file)) << bad;
  }
  std::filesystem::remove(file);
  std::filesystem::create_symlink(home.write("elsewhere", "5\n"), file);
  EXPECT_FALSE(ReadHeartbeatFile(file)) << "a link is not followed";
  // The directory does not exist: the write reports failure.
  EXPECT_FALSE(WriteHeartbeatFile(home.file("missing/norvane.state"), 5));
}

TEST(CatchUpStart, TheOldestTraceIsTheOldestOfNorvanesOwnFilesOnly) {
  const test::TempHome home;
  EXPECT_FALSE(OldestTraceNs(home.path()));
  const auto aged = [&](const std::string& name, time_t seconds) {
    const std::string path = home.write(name, "x");
    const struct utimbuf times {seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  };
  aged("norvane.ini", 100);  // the administrator's, perhaps written long before
  aged("other.key", 150);
  aged("norvane.state", 400);
  aged("norvane.db.unusable-20270101-000000", 300);
  aged("norvane.key", 200);
  // The two older files, at 100 and 150, do not count; 200 is the oldest of the other three,
  // turned from seconds into nanoseconds.
  EXPECT_EQ(OldestTraceNs(home.path()), 200LL * 1'000'000'000);
}

}  // namespace
}  // namespace norvane
