/*
 * Shows one of two pictures, both rendered once in the constructor, according to a hover flag. The
 * mouse events set and clear the flag, and so does hiding; each change queues a repaint, in which
 * paintEvent picks the picture.
 */
#include "desktop/controls/nav_image.h"

#include <QIcon>
#include <QPainter>

#include "desktop/artwork.h"

namespace norvane {

namespace {
constexpr QSize ImageSize(48, 48);

QPixmap Picture(const QString& name) {
  // The constructor calls this while initialising its members, so the resources must be made
  // available here, before the name is looked up.
  LoadArtwork();
  return QIcon(name).pixmap(ImageSize);
}
}  // namespace

TNavImage::TNavImage(const QString& picture, const QString& hoverPicture, const QString& hint, QWidget* parent)
    : QAbstractButton(parent), FPicture(Picture(picture)), FHoverPicture(Picture(hoverPicture)) {
  setToolTip(hint);
  setCursor(Qt::PointingHandCursor);
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(ImageSize);
}

QSize TNavImage::sizeHint() const { return ImageSize; }

void TNavImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(rect(), FMouseOver ? FHoverPicture : FPicture);
}

void TNavImage::enterEvent(QEnterEvent* event) {
  FMouseOver = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TNavImage::leaveEvent(QEvent* event) {
  ClearHover();
  QAbstractButton::leaveEvent(event);
}

void TNavImage::hideEvent(QHideEvent* event) {
  ClearHover();
  QAbstractButton::hideEvent(event);
}

void TNavImage::ClearHover() {
  FMouseOver = false;
  update();
}

}  // namespace norvane
