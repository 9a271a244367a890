/*
 * Draws a round lamp from a single stored colour, with lighter and darker shades of it for the
 * glass and the rim.
 */
#include "desktop/controls/status_led.h"

#include <QPainter>
#include <QRadialGradient>

namespace norvane {

namespace {
constexpr int LampDiameter = 14;
}

// The outline straddles the edge of the circle, so one spare pixel on each side keeps it from
// being cut off.
TStatusLed::TStatusLed(QWidget* parent) : QWidget(parent) { setMinimumSize(LampDiameter + 2, LampDiameter + 2); }

void TStatusLed::SetColor(const QColor& value) {
  FColor = value;
  update();
}

void TStatusLed::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF lamp(0, 0, LampDiameter, LampDiameter);
  // Centred in floating point: a width of 17 has its middle at 8.5, which whole pixels would miss.
  lamp.moveCenter(QRectF(rect()).center());
  // A light spot up left makes it read as a lamp rather than a dot.
  QRadialGradient glass(lamp.center() - QPointF(LampDiameter / 5.0, LampDiameter / 5.0), LampDiameter * 0.7);
  glass.setColorAt(0, FColor.lighter(170));
  glass.setColorAt(0.5, FColor);
  glass.setColorAt(1, FColor.darker(140));
  painter.setBrush(glass);
  painter.setPen(QPen(FColor.darker(200), 1));
  painter.drawEllipse(lamp);
}

}  // namespace norvane
