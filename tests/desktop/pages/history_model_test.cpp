// The History page's numbers: steps after generated ledger rows, and after live messages.
#include "desktop/pages/history_model.h"

#include <gtest/gtest.h>

#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QSignalSpy>
#include <algorithm>

#include "desktop/pages/history_view.h"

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

// Lessons learned from users' moves are a line of their own over the bars and a line of the totals,
// by the time they were learned, never counted as messages.
TEST_F(HistoryModelTest, LessonsAreShownApartFromTheMessages) {
  record(LedgerVerdict::Ham, kMarch10Ms - 5 * kDayMs);  // handled days before the lesson
  SqliteStatement learn(ledger.db(), "UPDATE messages SET learned = 'spam', learned_at = ?1 WHERE inode = ?2");
  learn.bind(1, now - 60000).bind(2, inode).run();
  model->reload();
  EXPECT_EQ(model->buckets().back().counts, (VerdictCounts{.learned = 1}));
  EXPECT_EQ(model->totals(), (VerdictCounts{8, 6, 5, 0, 1}));

  HistoryView view(*model, Qt::red, Qt::green);
  const auto* totals = view.findChild<QLabel*>("HistoryTotals");
  ASSERT_NE(totals, nullptr);
  EXPECT_TRUE(totals->text().endsWith("Learned from moves: 1")) << totals->text().toStdString();
  const auto* chart = view.findChild<QChartView*>("HistoryChart");
  ASSERT_NE(chart, nullptr);
  const QList<QAbstractSeries*> series = chart->chart()->series();
  const auto line = std::find_if(series.begin(), series.end(), [](QAbstractSeries* s) { return s->name() == "Learned"; });
  ASSERT_NE(line, series.end());
  const QList<QPointF> points = static_cast<QLineSeries*>(*line)->points();
  ASSERT_EQ(points.size(), 24);
  EXPECT_EQ(points.back(), QPointF(23, 1));
}

}  // namespace
}  // namespace norvane
