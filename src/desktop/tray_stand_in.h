#pragma once

// Where the desktop has no tray: a small window with the program's icon in the corner of
// the screen, so that a hidden main window always has a visible way back.

#include <QIcon>
#include <QWidget>

namespace norvane {

// Frameless, above other windows, not on the task bar. A left click reports clicked, the
// right button menuRequested at the cursor: what a tray icon's double click and right
// button do. Main thread; nothing fails.
class TTrayStandIn final : public QWidget {
  Q_OBJECT

 public:
  TTrayStandIn(const QIcon& icon, const QString& tip, QWidget* parent = nullptr);

  // Shows it in the bottom-right corner of the screen the cursor is on.
  void ShowInCorner();

 signals:
  void clicked();
  void menuRequested(const QPoint& globalPosition);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QIcon icon_;
};

}  // namespace norvane
