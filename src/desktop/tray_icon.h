#pragma once

// The tray icon: up from construction to destruction; the right button opens the
// tray menu at the cursor, a double click runs the menu's default item.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>

namespace norvane {

// Main thread. Nothing fails: where the desktop has no tray, no icon is made and the
// program runs without one.
class TKestTray : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
  Q_PROPERTY(QMenu* PopupMenu READ PopupMenu WRITE SetPopupMenu)
  Q_PROPERTY(QString Version READ Version WRITE SetVersion)

 public:
  // The icon shows the application's window icon (the artwork's icon when it has none)
  // and the application's title as its tip.
  explicit TKestTray(QObject* parent = nullptr);
  ~TKestTray() override;

  // Setting the tip after construction only stores it: the icon keeps the tip it was made with.
  QString Hint() const { return FHint; }
  void SetHint(const QString& value) { FHint = value; }

  QMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(QMenu* value) { FPopupMenu = value; }  // not owned

  QString Version() const { return QStringLiteral("1.00"); }
  void SetVersion(const QString&) {}  // read-only in effect

  bool HasIcon() const { return FIcon != nullptr; }

 signals:
  void OnDblClick();

 public slots:
  // What the icon reports; public so that a run without a tray can drive it.
  void activated(QSystemTrayIcon::ActivationReason reason);

 private:
  void ClickDefaultItem();

  QString FHint;
  QPointer<QMenu> FPopupMenu;
  std::unique_ptr<QSystemTrayIcon> FIcon;
};

}  // namespace norvane
