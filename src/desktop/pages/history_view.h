#pragma once

#include <QWidget>

#include "desktop/pages/history_model.h"

class QBarCategoryAxis;
class QBarSet;
class QChart;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace norvane {

// The History page: the model's steps as stacked bars of spam, ham, skipped and failed messages, a toggle
// between the last 24 hours and the last 30 days, and the totals of the range beside the chart.
// Main thread.
class HistoryView final : public QWidget {
  Q_OBJECT

 public:
  // spam, ham: the spam meter's colours.
  HistoryView(HistoryModel& model, const QColor& spam, const QColor& ham, QWidget* parent = nullptr);

 private:
  void refresh();

  HistoryModel& model_;
  QChart* chart_ = nullptr;
  QBarSet* sets_[4] = {};  // spam, ham, skipped, failed
  QLineSeries* learned_ = nullptr;
  QBarCategoryAxis* steps_ = nullptr;
  QValueAxis* counts_ = nullptr;
  QPushButton* toggle_ = nullptr;
  QLabel* totals_ = nullptr;
};

}  // namespace norvane
