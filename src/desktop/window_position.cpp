/*
 * Keeps a stored frame where it is if enough of its title band shows on some screen, and otherwise
 * clamps it into the screen nearest to its centre.
 */
#include "desktop/window_position.h"

#include <algorithm>
#include <limits>

namespace norvane {

namespace {
constexpr int GripHeight = 24;  // the top band of a frame: its title bar
constexpr int GripWidth = 40;   // how much of it must show to be taken with the mouse

int DistanceSquared(const QPoint& point, const QRect& area) {
  // An axis adds nothing while the point lies within its span: x = -30 against 0 to 1919 gives
  // max(30, 0, -1949) = 30.
  const int dx = std::max({area.left() - point.x(), 0, point.x() - area.right()});
  const int dy = std::max({area.top() - point.y(), 0, point.y() - area.bottom()});
  return dx * dx + dy * dy;
}
}  // namespace

QPoint OntoScreen(const QRect& frame, const QList<QRect>& screens) {
  const QRect grip(frame.topLeft(), QSize(frame.width(), std::min(GripHeight, frame.height())));
  const int needed = std::min(GripWidth, frame.width());
  const QRect* nearest = nullptr;
  int nearestDistance = std::numeric_limits<int>::max();
  for (const QRect& screen : screens) {
    if (screen.intersected(grip).width() >= needed) return frame.topLeft();
    const int distance = DistanceSquared(frame.center(), screen);
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = &screen;
    }
  }
  // Without any screens there is nothing to clamp to.
  if (!nearest) return frame.topLeft();
  // The left edge is applied last, so it wins for a frame wider than the screen. A frame 800 wide
  // at 1900 on a screen from 0 to 1919 moves to 1920 - 800 = 1120.
  const int x = std::max(nearest->left(), std::min(frame.left(), nearest->right() + 1 - frame.width()));
  const int y = std::max(nearest->top(), std::min(frame.top(), nearest->bottom() + 1 - frame.height()));
  return {x, y};
}

}  // namespace norvane
