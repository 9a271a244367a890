#pragma once

// The tray icon: up while the desktop has a tray; the right button opens the tray menu
// at the cursor, a double click (a single activation on StatusNotifierItem trays, which
// report no double click) runs the menu's default item. Without a tray, a stand-in in the
// screen's corner does the same while the window is hidden.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

namespace norvane {

class TTrayStandIn;

// What the desktop offers, asked again while the program runs: a tray may come later.
struct TrayHost {
  std::function<bool()> Available;       // a tray is there now
  std::function<bool()> StatusNotifier;  // the tray speaks StatusNotifierItem
  // The desktop this process shows its windows on.
  static TrayHost OfThisDesktop();
};

// Main thread. Nothing fails: while the desktop has no tray there is no icon, and the
// icon appears when a tray does.
class TKestTray : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
  Q_PROPERTY(QMenu* PopupMenu READ PopupMenu WRITE SetPopupMenu)
  Q_PROPERTY(QString Version READ Version WRITE SetVersion)

 public:
  // The icon shows the application's window icon (the artwork's icon when it has none)
  // and the application's title as its tip.
  explicit TKestTray(QObject* parent = nullptr, TrayHost host = TrayHost::OfThisDesktop());
  ~TKestTray() override;

  // Setting the tip after construction only stores it: the icon keeps the tip it was made with.
  QString Hint() const { return FHint; }
  void SetHint(const QString& value) { FHint = value; }

  QMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(QMenu* value) { FPopupMenu = value; }  // not owned

  QString Version() const { return QStringLiteral("1.00"); }
  void SetVersion(const QString&) {}  // read-only in effect

  // A tray was there at the last look (the construction, then every second).
  bool Present() const { return FPresent; }
  // Looks for the tray now; puts the icon up when one has appeared.
  void CheckTray();
  // The window the icon stands for is hidden: without a tray the stand-in shows meanwhile.
  void SetWindowHidden(bool hidden);
  bool WindowHidden() const { return FWindowHidden; }
  bool StandInShown() const;

 signals:
  void OnDblClick();
  void PresenceChanged(bool present);

 public slots:
  // What the icon reports; public so that a run without a tray can drive it.
  void activated(QSystemTrayIcon::ActivationReason reason);

 private:
  void ClickDefaultItem();
  void ShowStandInWhenNeeded();

  QString FHint;
  QPointer<QMenu> FPopupMenu;
  TrayHost FHost;
  bool FPresent = false;
  QTimer FWatch;
  bool FWindowHidden = false;
  std::unique_ptr<QSystemTrayIcon> FIcon;
  std::unique_ptr<TTrayStandIn> FStandIn;
};

}  // namespace norvane
