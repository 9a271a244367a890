/*
 * Draws the model's counts as stacked bars per hour or day, with the lessons as a line over them,
 * and puts a range button and the totals beside the chart. The constructor builds the chart, axes
 * and widgets once; refresh then refills them from the model's buckets. Nothing here reads the
 * ledger: a click sets the model's range, the model reloads and emits changed, and that signal
 * runs refresh. A handled message reaches the chart by the same signal. The four bar sets are
 * matched to the verdicts by index alone, in both functions.
 */
#include "desktop/pages/history_view.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

namespace norvane {

namespace {
const QColor SkippedGrey(176, 176, 176);
const QColor FailedRed(205, 92, 72);
const QColor LearnedBlue(52, 101, 164);
constexpr std::int64_t AxisSteps = 5;  // lines above 0 at most; an empty chart reads 0 to 5

// The distance of the value axis's lines: 1, 2 or 5 times a power of ten, so that every
// label is a whole number and none repeats.
std::int64_t CountStep(std::int64_t highest) {
  // Rounded up, so that five steps reach the highest count; the lower bound of 1 covers an empty
  // chart. For 37 this is (37 + 4) / 5 = 8, and the first of 1, 2, 5, 10 that is not below 8 is
  // 10.
  const std::int64_t wanted = std::max<std::int64_t>(1, (highest + AxisSteps - 1) / AxisSteps);
  for (std::int64_t power = 1;; power *= 10)
    for (const std::int64_t factor : {1, 2, 5})
      if (factor * power >= wanted) return factor * power;
}

QString StepLabel(std::int64_t startMs, HistoryModel::Range range) {
  // Read in local time, so the labels follow the user's clock: 05 for the hour from five, 7.3 for
  // the seventh of March.
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(startMs);
  return range == HistoryModel::Range::Day ? start.toString(QStringLiteral("HH")) : start.toString(QStringLiteral("d.M"));
}
}  // namespace

// The view keeps a reference to the model, which must outlive it. Objects made without a parent
// are owned once handed on: the sets by the series, the series and axes by the chart, the chart by
// its view, the widgets by this one through the layout.
HistoryView::HistoryView(HistoryModel& model, const QColor& spam, const QColor& ham, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* series = new QStackedBarSeries;
  const struct {
    const char* name;
    QColor colour;
  } kinds[] = {{"Spam", spam}, {"Ham", ham}, {"Skipped", SkippedGrey}, {"Failed", FailedRed}};
  // The order of kinds is the stacking and legend order, and refresh fills values by the same
  // index; change both together.
  for (size_t i = 0; i < std::size(sets_); ++i) {
    sets_[i] = new QBarSet(QLatin1String(kinds[i].name));
    sets_[i]->setColor(kinds[i].colour);
    sets_[i]->setBorderColor(kinds[i].colour.darker(130));
    series->append(sets_[i]);
  }
  series->setBarWidth(0.8);
  chart_ = new QChart;
  chart_->addSeries(series);
  chart_->legend()->setAlignment(Qt::AlignBottom);
  chart_->setMargins(QMargins(2, 2, 2, 2));
  steps_ = new QBarCategoryAxis;
  // Upright and small, so that 30 day labels fit under their bars.
  QFont small = steps_->labelsFont();
  small.setPointSize(7);
  steps_->setLabelsFont(small);
  steps_->setLabelsAngle(-90);
  steps_->setTruncateLabels(false);
  counts_ = new QValueAxis;
  counts_->setLabelFormat(QStringLiteral("%d"));
  // Lines are counted from the anchor 0 at the interval refresh sets, instead of dividing the
  // range into a fixed number of parts, which could give fractions that the whole-number format
  // would hide.
  counts_->setTickType(QValueAxis::TicksDynamic);
  counts_->setTickAnchor(0);
  // A series can only be attached to an axis when both are already in the chart, so adding comes
  // before attaching, here and for the line below.
  chart_->addAxis(steps_, Qt::AlignBottom);
  chart_->addAxis(counts_, Qt::AlignLeft);
  series->attachAxis(steps_);
  series->attachAxis(counts_);
  // A line over the bars: lessons are no messages of their own, so they stack on nothing.
  learned_ = new QLineSeries;
  learned_->setName(QStringLiteral("Learned"));
  learned_->setPen(QPen(LearnedBlue, 2));
  learned_->setPointsVisible(true);
  chart_->addSeries(learned_);
  learned_->attachAxis(steps_);
  learned_->attachAxis(counts_);
  auto* view = new QChartView(chart_);
  view->setObjectName(QStringLiteral("HistoryChart"));
  view->setRenderHint(QPainter::Antialiasing);

  toggle_ = new QPushButton;
  toggle_->setObjectName(QStringLiteral("HistoryRange"));
  toggle_->setToolTip(QStringLiteral("Switch between the last 24 hours and the last 30 days"));
  connect(toggle_, &QPushButton::clicked, this, [this] {
    model_.setRange(model_.range() == HistoryModel::Range::Day ? HistoryModel::Range::Month : HistoryModel::Range::Day);
  });
  totals_ = new QLabel;
  totals_->setObjectName(QStringLiteral("HistoryTotals"));
  totals_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  auto* side = new QVBoxLayout;
  side->addWidget(toggle_);
  side->addSpacing(10);
  side->addWidget(totals_);
  side->addStretch(1);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 10, 8, 8);
  row->addWidget(view, 1);
  row->addLayout(side);

  connect(&model_, &HistoryModel::changed, this, &HistoryView::refresh);
  // The signal tells only of later reads, so the first filling is done by hand. A model not yet
  // reloaded gives its empty steps, and the axis reads 0 to 5.
  refresh();
}

void HistoryView::refresh() {
  const bool day = model_.range() == HistoryModel::Range::Day;
  QStringList labels;
  QList<qreal> values[std::size(sets_)];
  QList<QPointF> learnedPoints;
  std::int64_t highest = 0;
  for (const HistoryBucket& bucket : model_.buckets()) {
    labels << StepLabel(bucket.startMs, model_.range());
    values[0] << static_cast<qreal>(bucket.counts.spam);
    values[1] << static_cast<qreal>(bucket.counts.ham);
    values[2] << static_cast<qreal>(bucket.counts.skipped);
    values[3] << static_cast<qreal>(bucket.counts.failed);
    // The x value is the bucket's index, since a category axis centres its first category on 0: 24
    // buckets give points at 0 to 23, each over the middle of its bar.
    learnedPoints << QPointF(static_cast<qreal>(learnedPoints.size()), static_cast<qreal>(bucket.counts.learned));
    // The line does not stack on the bars and may rise above them, so the axis has to hold the
    // larger of the two.
    highest = std::max({highest, bucket.counts.total(), bucket.counts.learned});
  }
  learned_->replace(learnedPoints);
  for (size_t i = 0; i < std::size(sets_); ++i) {
    // Emptied first, because the number of bars changes between 24 and 30 with the range.
    sets_[i]->remove(0, sets_[i]->count());
    sets_[i]->append(values[i]);
  }
  steps_->setCategories(labels);
  const std::int64_t step = CountStep(highest);
  // The next multiple of the step, so the top line is labelled: 37 with step 10 gives 40. The
  // minimum matters only at step 1, where a highest count of 3 still gives an axis up to 5.
  const std::int64_t top = std::max((highest + step - 1) / step * step, AxisSteps);
  counts_->setTickInterval(static_cast<qreal>(step));
  counts_->setRange(0, static_cast<qreal>(top));
  chart_->setTitle(day ? QStringLiteral("Messages per hour, last 24 hours") : QStringLiteral("Messages per day, last 30 days"));
  toggle_->setText(day ? QStringLiteral("Show 30 days") : QStringLiteral("Show 24 hours"));
  const VerdictCounts totals = model_.totals();
  // Each arg fills the lowest placeholder left, so the calls must keep the order of the numbers.
  // Learned stands below the total, apart from the message counts.
  totals_->setText(QStringLiteral("<b>%1</b><br><br>Spam: %2<br>Ham: %3<br>Skipped: %4<br>Failed: %5<br><br><b>Total: %6</b>"
                                  "<br><br>Learned from moves: %7")
                       .arg(day ? QStringLiteral("Last 24 hours") : QStringLiteral("Last 30 days"))
                       .arg(totals.spam)
                       .arg(totals.ham)
                       .arg(totals.skipped)
                       .arg(totals.failed)
                       .arg(totals.total())
                       .arg(totals.learned));
}

}  // namespace norvane
