#pragma once

#include <QColor>
#include <QProgressBar>

namespace norvane {

// The spam meter: a bar that fills from its bottom (or left) in one flat colour and writes
// its value as a percentage across its middle. Every change of value is drawn at once:
// a bar that skips repaints of small changes looks frozen after hundreds of messages. Main thread.
class TGauge final : public QProgressBar {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

  // The bar's colours, for a chart that should read like the meter.
  static QColor FillColour();
  static QColor EmptyColour();
  static QColor FrameColour();
  // How many of inner pixels the bar fills at value (of a 0 to 100 range).
  static int FilledPixels(int inner, int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace norvane
