/*
 * Paints a progress bar by hand: frame and empty ground first, then the filled part, then the
 * percentage on top. Each value change asks for a repaint, and paintEvent works everything out
 * afresh from the bar's range and value.
 */
#include "desktop/controls/gauge.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace norvane {

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);  // the style's text would stand twice, or rotated
  setFormat(QStringLiteral("%p%"));
  connect(this, &QProgressBar::valueChanged, this, qOverload<>(&QWidget::update));
}

QColor TGauge::FillColour() { return {48, 140, 198}; }
QColor TGauge::EmptyColour() { return {255, 255, 255}; }
QColor TGauge::FrameColour() { return {118, 118, 118}; }

// Rounded to the nearest pixel: 50 pixels at 33 give 16.5, hence 17.
int TGauge::FilledPixels(int inner, int value) { return static_cast<int>(std::lround(inner * value / 100.0)); }

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.setPen(FrameColour());
  painter.setBrush(EmptyColour());
  painter.drawRect(frame);

  const QRect inner = rect().adjusted(1, 1, -1, -1);
  // A range without extent divides by 1 instead of 0.
  const int span = maximum() > minimum() ? maximum() - minimum() : 1;
  // A reset bar has a value below its minimum; the clamp draws it as empty.
  const int percent = std::clamp((value() - minimum()) * 100 / span, 0, 100);
  QRect filled = inner;
  // Rows 1 to 100 at 25 percent: the top becomes 100 + 1 - 25 = 76, which leaves the lowest 25
  // rows.
  if (orientation() == Qt::Vertical)
    filled.setTop(inner.bottom() + 1 - FilledPixels(inner.height(), percent));
  else
    filled.setWidth(FilledPixels(inner.width(), percent));
  painter.fillRect(filled, FillColour());

  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace norvane
