/*
 * Builds a modal dialog whose only content is one picture without margins, and moves it to the
 * middle of the primary screen whenever it is shown.
 */
#include "desktop/about_dialog.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "desktop/artwork.h"

namespace norvane {

namespace {
constexpr QSize PictureSize(300, 200);
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  // Must come before the picture is looked up by its resource path, or the label would stay empty.
  LoadArtwork();
  setWindowTitle(QStringLiteral("About"));
  setModal(true);
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("AboutPicture"));
  picture->setPixmap(QIcon(QStringLiteral(":/artwork/about.svg")).pixmap(PictureSize));
  picture->setFixedSize(PictureSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(picture);
  setFixedSize(PictureSize);
}

// On the screen, not on the main window: the window may be hidden behind the tray.
void AboutDialog::showEvent(QShowEvent* event) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect placed = frameGeometry();
    // The frame includes the title bar, and move() places the frame's corner, so the whole window
    // is centred within the area that panels leave free.
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace norvane
