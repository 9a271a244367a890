#pragma once

// The program's one window: the engine's state, queue, counters, activity and history on
// six pages, the monitor's start and stop, and the tray menu.

#include <QMainWindow>
#include <QPoint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "desktop/pages/page_dialogs.h"
#include "desktop/tray_icon.h"
#include "desktop/window_dialogs.h"
#include "processing/loop/engine.h"
#include "run/engine_stop.h"
#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"
#include "settings/user_messages.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace norvane {

class HistoryModel;
class SettingsForm;
class TGauge;
class TStatusLed;

// The window shows the engine's models and state and owns none of the processing; the
// engine, the settings record, the paths and the seams outlive it. Handlers report what
// they raise through the general error report and never let it escape. Main thread.
class TMain final : public QMainWindow {
  Q_OBJECT

 public:
  enum Page {
    StatusPage = 0,
    SettingsPage = 1,
    SpamAssassinPage = 2,
    ActivityPage = 3,
    HistoryPage = 4,
    StoreUsersPage = 5
  };

  TMain(Engine& engine, TIniRec& settings, const RuntimePaths& paths, UserMessages& messages, WindowDialogs& dialogs,
        TrayHost tray = TrayHost::OfThisDesktop(), QWidget* parent = nullptr);
  ~TMain() override;

  // The start of a desktop run: the captions of the run mode, the window shown, then the monitor started.
  void FormCreate();
  // Settings record to window: the version label, the stored position (where the user left
  // the window, when it was hidden since), the Status page.
  // The settings pages add their fields here.
  void SettingsToForm();
  // Window to settings record: the frame's position into FormTop and FormLeft. The settings
  // pages add their fields here. (The activity grid's widths reach the record when the user sets them.)
  void FormToSettings();

  void dxButton1Click();  // "Apply settings" on any settings page
  void dxButton8Click();  // start or stop the monitor
  void dxButton6Click();  // "Import (test) files"
  void ClearScreenClick();
  void Show1Click();
  void Hide1Click();
  void Settings1Click();
  void About1Click();
  // "Exit": stop, save the position (or be told to end without), let the scans in hand finish
  // (saying so on the Status page), then ExitRequested. Exit again ends those scans at once.
  void Stopservice1Click();
  void JvImage1Click();
  void JvImage2Click();
  void JvImage3Click();
  void JvImage4Click();
  void JvImage5Click();  // History
  void JvImage6Click();  // Store and users
  // Another copy asked this one to come forward: restore, show, raise, activate.
  void BringToFront();

  // The general error report; a handler calls Guarded so that nothing it raises escapes.
  // A show path reports later, from the event loop, so that a box never holds up the
  // showing of the window or the start of the monitor after it.
  void ReportError(const std::string& text);
  enum class Report { Now, Later };
  template <class Handler>
  void Guarded(Handler&& handler, Report when = Report::Now) {
    try {
      handler();
    } catch (const std::exception& error) {
      if (when == Report::Now) {
        ReportError(error.what());
      } else {
        ReportErrorLater(error.what());
      }
    }
  }
  void ReportErrorLater(const std::string& text);

  // The page widgets by index; the settings pages fill SettingsPage, SpamAssassinPage and StoreUsersPage.
  QWidget* PageWidget(Page page) const;
  QMenu* PopupMenu1() const { return popupMenu1_; }
  TKestTray* Tray() const { return KestTray1; }
  // Without a tray the window is the program: closing it is Exit, Hide leaves the tray's
  // stand-in, and a tray that goes away while the window is hidden brings the window back.
  bool TrayPresent() const { return KestTray1->Present(); }
  // The stored position is applied once the window manager has framed the window.
  bool PlacementPending() const { return placementPending_; }

 signals:
  // The program should end (after Exit). A desktop run ends its event loop.
  void ExitRequested();
  // "Apply settings" has run: the settings in force may have changed, also after an Apply that failed.
  void SettingsApplied();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void FormCloseQuery(bool& CanClose);
  void ShowPage(Page page, const QString& title);
  void TakeWindowPosition(TIniRec& settings) const;
  void PlaceWindow();
  void TrayChanged(bool present);
  void TrayGone();
  void ClearHoverLooks();
  void SizeActivityColumns();
  void ShowUserColumn();  // the activity grid's "User" while UserFromPath is set
  void ActivityColumnResized(int resized);
  void ShowState();
  void ShowStatistics();
  void ShowExitWait();
  QString Caption() const;

  QWidget* BuildHeader();
  QWidget* BuildLeftBand();
  QWidget* BuildBottomBand();
  QWidget* BuildCentre();
  QWidget* BuildStatusPage();
  QWidget* BuildActivityPage();
  QWidget* BuildHistoryPage();
  void BuildTrayMenu(TrayHost tray);

  Engine& engine_;
  TIniRec& settings_;
  const RuntimePaths& paths_;
  UserMessages& messages_;
  WindowDialogs& dialogs_;
  QtSettingsPageDialogs pageDialogs_;
  std::unique_ptr<SettingsForm> form_;  // the settings pages; their widgets live in the page control
  HistoryModel* history_ = nullptr;     // the History page's numbers, a child of the window

  QLabel* JvLabel2 = nullptr;   // page title
  QLabel* JvLabel1 = nullptr;   // version
  QLabel* JvLabel13 = nullptr;  // last result
  QLabel* JvLabel29 = nullptr;  // status line
  QLabel* counterLabels_[5] = {};
  TGauge* Gauge1 = nullptr;
  QPushButton* dxButton8 = nullptr;
  TStatusLed* JvTransLED1 = nullptr;
  QStackedWidget* JvPageControl1 = nullptr;
  QHBoxLayout* activityTopBar_ = nullptr;
  QTableView* activityGrid_ = nullptr;
  bool sizingColumns_ = false;  // the window, not the user, sets the widths
  bool placementPending_ = false;
  std::optional<QPoint> leftAt_;  // the frame's place when the window was last hidden
  QMenu* popupMenu1_ = nullptr;
  QAction* Stopservice1 = nullptr;
  TKestTray* KestTray1 = nullptr;
  EngineStop* exitStop_ = nullptr;  // requested by Exit
};

}  // namespace norvane
