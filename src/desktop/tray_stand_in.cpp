/*
 * Paints a small framed icon window and turns mouse releases on it into signals. Its size is fixed
 * at construction, so the corner position can be worked out before it is shown.
 */
#include "desktop/tray_stand_in.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace norvane {

namespace {
constexpr int Side = 48;
constexpr int IconSide = 40;
constexpr int Margin = 8;  // from the screen's edges
}  // namespace

TTrayStandIn::TTrayStandIn(const QIcon& icon, const QString& tip, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), icon_(icon) {
  setObjectName(QStringLiteral("TrayStandIn"));
  setWindowTitle(tip);
  setToolTip(tip + QStringLiteral(" runs here: click to show its window"));
  setFixedSize(Side, Side);
  setCursor(Qt::PointingHandCursor);
}

void TTrayStandIn::ShowInCorner() {
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    // QRect's right() is left + width - 1, hence the + 1: in an area 1920 wide from 0, x is 1919 +
    // 1 - 8 - 48 = 1864.
    move(area.right() + 1 - Margin - Side, area.bottom() + 1 - Margin - Side);
  }
  show();
  raise();
}

void TTrayStandIn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::Mid));
  // A one-pixel outline is drawn one pixel beyond the rectangle's width and height; unshrunk, its
  // right and bottom lines would be cut off.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  QRect iconArea(0, 0, IconSide, IconSide);
  iconArea.moveCenter(rect().center());
  icon_.paint(&painter, iconArea);
}

void TTrayStandIn::mouseReleaseEvent(QMouseEvent* event) {
  // A release reaches the widget that got the press, even from outside it, so dragging off before
  // letting go cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  if (event->button() == Qt::RightButton) emit menuRequested(event->globalPosition().toPoint());
}

}  // namespace norvane
