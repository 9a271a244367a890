#include "desktop/controls/gauge.h"

#include <QPainter>

namespace norvane {

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);  // the bar's own text would stand twice, or rotated
  setFormat(QStringLiteral("%p%"));
}

void TGauge::paintEvent(QPaintEvent* event) {
  QProgressBar::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace norvane
