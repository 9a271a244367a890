#include "desktop/pages/history_view.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

namespace norvane {

namespace {
const QColor SkippedGrey(176, 176, 176);

QString StepLabel(std::int64_t startMs, HistoryModel::Range range) {
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(startMs);
  return range == HistoryModel::Range::Day ? start.toString(QStringLiteral("HH")) : start.toString(QStringLiteral("d.M"));
}
}  // namespace

HistoryView::HistoryView(HistoryModel& model, const QColor& spam, const QColor& ham, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* series = new QStackedBarSeries;
  const struct {
    const char* name;
    QColor colour;
  } kinds[] = {{"Spam", spam}, {"Ham", ham}, {"Skipped", SkippedGrey}};
  for (size_t i = 0; i < 3; ++i) {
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
  chart_->addAxis(steps_, Qt::AlignBottom);
  chart_->addAxis(counts_, Qt::AlignLeft);
  series->attachAxis(steps_);
  series->attachAxis(counts_);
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
  refresh();
}

void HistoryView::refresh() {
  const bool day = model_.range() == HistoryModel::Range::Day;
  QStringList labels;
  QList<qreal> values[3];
  std::int64_t highest = 0;
  for (const HistoryBucket& bucket : model_.buckets()) {
    labels << StepLabel(bucket.startMs, model_.range());
    values[0] << static_cast<qreal>(bucket.counts.spam);
    values[1] << static_cast<qreal>(bucket.counts.ham);
    values[2] << static_cast<qreal>(bucket.counts.skipped);
    highest = std::max(highest, bucket.counts.spam + bucket.counts.ham + bucket.counts.skipped);
  }
  for (size_t i = 0; i < 3; ++i) {
    sets_[i]->remove(0, sets_[i]->count());
    sets_[i]->append(values[i]);
  }
  steps_->setCategories(labels);
  counts_->setRange(0, static_cast<qreal>(std::max<std::int64_t>(highest, 1)));
  counts_->applyNiceNumbers();
  chart_->setTitle(day ? QStringLiteral("Messages per hour, last 24 hours") : QStringLiteral("Messages per day, last 30 days"));
  toggle_->setText(day ? QStringLiteral("Show 30 days") : QStringLiteral("Show 24 hours"));
  const VerdictCounts totals = model_.totals();
  totals_->setText(QStringLiteral("<b>%1</b><br><br>Spam: %2<br>Ham: %3<br>Skipped: %4<br>Failed: %5<br><br><b>Total: %6</b>")
                       .arg(day ? QStringLiteral("Last 24 hours") : QStringLiteral("Last 30 days"))
                       .arg(totals.spam)
                       .arg(totals.ham)
                       .arg(totals.skipped)
                       .arg(totals.failed)
                       .arg(totals.total()));
}

}  // namespace norvane
