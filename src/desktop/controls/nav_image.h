#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

namespace norvane {

// A navigation picture of the header band: 48 x 48, a second picture while the mouse
// is over it, a hand cursor and a hint; clicked() like a button. Main thread.
class TNavImage final : public QAbstractButton {
  Q_OBJECT

 public:
  // picture and hoverPicture name resources (":/artwork/...").
  TNavImage(const QString& picture, const QString& hoverPicture, const QString& hint, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  bool MouseOver() const { return FMouseOver; }
  // Back to the plain picture: the mouse may never leave a picture that hides or is blocked.
  void ClearHover();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPixmap FPicture;
  QPixmap FHoverPicture;
  bool FMouseOver = false;
};

}  // namespace norvane
