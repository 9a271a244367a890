#include "desktop/tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>

#include "desktop/artwork.h"

namespace norvane {

TKestTray::TKestTray(QObject* parent) : QObject(parent), FHint(QGuiApplication::applicationDisplayName()) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  const QIcon appIcon = QGuiApplication::windowIcon();
  FIcon = std::make_unique<QSystemTrayIcon>(appIcon.isNull() ? ArtworkIcon() : appIcon);
  FIcon->setToolTip(FHint);
  connect(FIcon.get(), &QSystemTrayIcon::activated, this, &TKestTray::activated);
  FIcon->show();
}

TKestTray::~TKestTray() = default;

void TKestTray::activated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::DoubleClick:
      ClickDefaultItem();
      emit OnDblClick();
      break;
    case QSystemTrayIcon::Context:
      if (FPopupMenu) FPopupMenu->popup(QCursor::pos());
      break;
    default:
      break;
  }
}

// The default item counts only while it is one of the menu's own (top-level) items.
void TKestTray::ClickDefaultItem() {
  if (!FPopupMenu) return;
  QAction* item = FPopupMenu->defaultAction();
  if (item && FPopupMenu->actions().contains(item)) item->trigger();
}

}  // namespace norvane
