// The ledger's history: messages per local hour and day by verdict, the steps themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "processing/ledger/history_buckets.h"
#include "processing/ledger/ledger.h"
#include "testsupport/ledger_support.h"

namespace norvane {
namespace {

using test::kDayMs;
using test::kHourMs;
using test::kMarch10Ms;

TEST(LedgerHistory, CountsEachVerdictInTheHourItWasHandledIn) {
  // Buckets follow local time, so the zone has to be UTC for kMarch10Ms to be the start of an hour
  // and of a day.
  test::UseUtc();
  Ledger ledger(":memory:");
  const struct {
    LedgerVerdict verdict;
    std::int64_t atMs;
  } rows[] = {
      {LedgerVerdict::Spam, kMarch10Ms - 1},               // the hour before the three
      {LedgerVerdict::Spam, kMarch10Ms},                   // 00:00
      {LedgerVerdict::Ham, kMarch10Ms + kHourMs - 1},      // 00:59:59.999
      {LedgerVerdict::Ham, kMarch10Ms + 2 * kHourMs},      // 02:00
      {LedgerVerdict::Skipped, kMarch10Ms + 2 * kHourMs + 5},
      {LedgerVerdict::Failed, kMarch10Ms + 2 * kHourMs + 6},
      {LedgerVerdict::Ham, kMarch10Ms + 3 * kHourMs},      // after the hour holding now
  };
  std::int64_t inode = 1;
  // A new inode for each row makes it a file of its own; with the same one the ledger would take
  // the rows for one message.
  for (const auto& row : rows) test::RecordHandled(ledger, inode++, row.verdict, row.atMs);

  // Now is 02:30, so three hours back from it are those starting at 00:00, 01:00 and 02:00. The
  // rows at 23:59:59.999 and 03:00 fall outside.
  const std::vector<HistoryBucket> hours = ledger.history(HistoryStep::Hour, 3, kMarch10Ms + 2 * kHourMs + 30 * 60000);
  ASSERT_EQ(hours.size(), 3u);
  // Spam comes first, then ham. The hour from 01:00 had no message and still gets a bucket, with
  // zeros.
  const VerdictCounts expected[] = {{1, 1, 0, 0}, {0, 0, 0, 0}, {0, 1, 1, 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(hours[i].startMs, kMarch10Ms + static_cast<std::int64_t>(i) * kHourMs) << i;
    EXPECT_EQ(hours[i].counts, expected[i]) << i;
  }
  // The day before holds the one spam from its last millisecond; March 10 holds the other six
  // rows, including the ham at 03:00 that the hours left out.
  const std::vector<HistoryBucket> days = ledger.history(HistoryStep::Day, 2, kMarch10Ms + 5 * kHourMs);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].counts, (VerdictCounts{1, 0, 0, 0}));
  EXPECT_EQ(days[1].counts, (VerdictCounts{1, 3, 1, 1}));
}

TEST(LedgerHistory, LocalDaysFollowTheClockChange) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // 2026-03-29 has 23 hours in Berlin: clocks go from 02:00 to 03:00.
  const std::int64_t noonOfChange = 1774782000000;  // 2026-03-29 11:00 UTC, 13:00 local
  const std::vector<HistoryBucket> days = EmptyBuckets(HistoryStep::Day, 3, noonOfChange);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(NextBucketMs(HistoryStep::Day, days[2].startMs) - days[2].startMs, 23 * kHourMs);
  EXPECT_EQ(days[2].startMs - days[1].startMs, 24 * kHourMs);
  // From midnight to 13:00 only 12 hours pass, as the hour from 02:00 is skipped: 11:00 UTC less
  // 12 hours is 23:00 UTC, midnight in winter time.
  EXPECT_EQ(days[2].startMs, noonOfChange - 12 * kHourMs);  // local midnight, still winter time
  // These 24 buckets reach back across the change to 13:00 the day before. Their starts stay one
  // real hour apart, with no bucket for the skipped hour.
  const std::vector<HistoryBucket> hours = EmptyBuckets(HistoryStep::Hour, 24, noonOfChange);
  for (size_t i = 1; i < hours.size(); ++i) EXPECT_EQ(hours[i].startMs - hours[i - 1].startMs, kHourMs) << i;
  // TZ belongs to the whole process, so it is put back for the tests that run after this one.
  test::UseUtc();
}

}  // namespace
}  // namespace norvane
