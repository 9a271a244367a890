// The History page's numbers: steps after generated ledger rows, and after live messages.
#include "desktop/pages/history_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "testsupport/ledger_support.h"

namespace norvane {
namespace {

using test::kDayMs;
using test::kHourMs;
using test::kMarch10Ms;

class HistoryModelTest : public ::testing::Test {
 protected:
  HistoryModelTest() {
    test::UseUtc();
    // Every third hour of the eight days before now (10 March, 12:30) one spam, every
    // fourth one ham, every fifth one skipped.
    for (std::int64_t hour = 0; hour < 8 * 24; ++hour) {
      const std::int64_t at = kMarch10Ms + 12 * kHourMs - (hour + 1) * kHourMs + 60000;
      if (hour % 3 == 0) record(LedgerVerdict::Spam, at);
      if (hour % 4 == 0) record(LedgerVerdict::Ham, at);
      if (hour % 5 == 0) record(LedgerVerdict::Skipped, at);
    }
    model = std::make_unique<HistoryModel>(ledger, [this] { return now; });
    model->reload();
  }
  void record(LedgerVerdict verdict, std::int64_t at) { test::RecordHandled(ledger, ++inode, verdict, at); }

  Ledger ledger{":memory:"};
  std::int64_t inode = 0;
  std::int64_t now = kMarch10Ms + 12 * kHourMs + 30 * 60000;
  std::unique_ptr<HistoryModel> model;  // made once the rows are in
};

TEST_F(HistoryModelTest, CountsEachStepOfTheChosenRange) {
  ASSERT_EQ(model->buckets().size(), 24u);
  EXPECT_EQ(model->buckets().back().startMs, kMarch10Ms + 12 * kHourMs);
  EXPECT_EQ(model->buckets().back().counts, VerdictCounts{});  // nothing yet in the hour holding now
  for (size_t i = 0; i < 23; ++i) {
    const std::int64_t hour = 22 - static_cast<std::int64_t>(i);  // hours before the current one, less one
    const VerdictCounts expected{hour % 3 == 0, hour % 4 == 0, hour % 5 == 0, 0};
    EXPECT_EQ(model->buckets()[i].counts, expected) << i;
  }
  EXPECT_EQ(model->totals(), (VerdictCounts{8, 6, 5, 0}));  // the 23 hours before the current one

  QSignalSpy changed(model.get(), &HistoryModel::changed);
  model->setRange(HistoryModel::Range::Month);
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(model->buckets().size(), 30u);
  EXPECT_EQ(model->buckets().back().startMs, kMarch10Ms);
  EXPECT_EQ(model->buckets().back().counts, (VerdictCounts{4, 3, 3, 0}));  // 00:00 to 11:59: hours 0..11 before
  EXPECT_EQ(model->buckets()[29 - 9].counts, VerdictCounts{});              // 1 March: before the rows
  EXPECT_EQ(model->totals(), (VerdictCounts{64, 48, 39, 0}));
}

TEST_F(HistoryModelTest, ALiveMessageRaisesItsStepAndANewStepPushesOutTheOldest) {
  QSignalSpy changed(model.get(), &HistoryModel::changed);
  record(LedgerVerdict::Spam, now);
  record(LedgerVerdict::Failed, now + 1);
  model->messageHandled();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model->buckets().back().counts, (VerdictCounts{1, 0, 0, 1}));
  EXPECT_EQ(model->totals(), (VerdictCounts{9, 6, 5, 1}));

  now += kHourMs;  // 13:30: the 12 o'clock hour is one back, the oldest hour goes
  record(LedgerVerdict::Ham, now);
  model->messageHandled();
  ASSERT_EQ(model->buckets().size(), 24u);
  EXPECT_EQ(model->buckets().back().startMs, kMarch10Ms + 13 * kHourMs);
  EXPECT_EQ(model->buckets().back().counts, (VerdictCounts{0, 1, 0, 0}));
  EXPECT_EQ(model->buckets()[22].counts, (VerdictCounts{1, 0, 0, 1}));
  EXPECT_EQ(model->buckets().front().startMs, kMarch10Ms - 10 * kHourMs);
}

}  // namespace
}  // namespace norvane
