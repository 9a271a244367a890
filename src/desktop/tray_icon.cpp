#include "desktop/tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>

#include "desktop/artwork.h"
#include "desktop/tray_stand_in.h"

namespace norvane {

namespace {
constexpr int WatchMs = 1000;

QIcon ApplicationIcon() {
  const QIcon appIcon = QGuiApplication::windowIcon();
  return appIcon.isNull() ? ArtworkIcon() : appIcon;
}

// Qt puts its icon on such a tray whenever the session bus has the watcher.
bool StatusNotifierWatcherRuns() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface() &&
         bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}
}  // namespace

TrayHost TrayHost::OfThisDesktop() {
  return {[] { return QSystemTrayIcon::isSystemTrayAvailable(); }, StatusNotifierWatcherRuns};
}

TKestTray::TKestTray(QObject* parent, TrayHost host)
    : QObject(parent), FHint(QGuiApplication::applicationDisplayName()), FHost(std::move(host)) {
  FWatch.setInterval(WatchMs);
  connect(&FWatch, &QTimer::timeout, this, &TKestTray::CheckTray);
  FPresent = FHost.Available();
  if (FPresent) CheckTray();
  FWatch.start();
}

TKestTray::~TKestTray() = default;

void TKestTray::CheckTray() {
  const bool present = FHost.Available();
  if (present && !FIcon) {
    FIcon = std::make_unique<QSystemTrayIcon>(ApplicationIcon());
    FIcon->setToolTip(FHint);
    connect(FIcon.get(), &QSystemTrayIcon::activated, this, &TKestTray::activated);
    FIcon->show();
  }
  if (present == FPresent) return;
  FPresent = present;
  // Told first: the window may come back, and then no stand-in is needed.
  emit PresenceChanged(present);
  ShowStandInWhenNeeded();
}

void TKestTray::SetWindowHidden(bool hidden) {
  FWindowHidden = hidden;
  ShowStandInWhenNeeded();
}

bool TKestTray::StandInShown() const { return FStandIn && FStandIn->isVisible(); }

void TKestTray::ShowStandInWhenNeeded() {
  const bool needed = FWindowHidden && !FPresent;
  if (needed && !FStandIn) {
    FStandIn = std::make_unique<TTrayStandIn>(ApplicationIcon(), FHint);
    connect(FStandIn.get(), &TTrayStandIn::clicked, this, [this] { activated(QSystemTrayIcon::DoubleClick); });
    connect(FStandIn.get(), &TTrayStandIn::menuRequested, this, [this](const QPoint& at) {
      if (FPopupMenu) FPopupMenu->popup(at);
    });
  }
  if (!FStandIn) return;
  if (needed)
    FStandIn->ShowInCorner();
  else
    FStandIn->hide();
}

void TKestTray::activated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      // Asked only now: the bus is no business of a run that is never clicked.
      if (!FHost.StatusNotifier()) break;
      [[fallthrough]];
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
