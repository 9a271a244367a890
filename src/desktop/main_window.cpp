#include "desktop/main_window.h"

#include "desktop/pages/apply_settings.h"
#include "desktop/pages/settings_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QWindow>

#include "desktop/controls/gauge.h"
#include "desktop/controls/nav_image.h"
#include "desktop/controls/status_led.h"
#include "desktop/exit_wait.h"
#include "desktop/grid_look.h"
#include "desktop/gui_messages.h"
#include "desktop/import_copy.h"
#include "desktop/window_position.h"
#include "tools/norvane_error.h"
#include "settings/settings_store.h"
#include "tools/version.h"

namespace norvane {

namespace {
QString Display(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor LedColor(LedColour colour) {
  switch (colour) {
    case LedColour::Lime:
      return {0, 255, 0};
    case LedColour::Yellow:
      return {255, 255, 0};
    case LedColour::Red:
      break;
  }
  return {255, 0, 0};
}
}  // namespace

TMain::~TMain() = default;

QString TMain::Caption() const {
  return paths_.DebugMode ? QStringLiteral("Norvane (Debug mode)") : QStringLiteral("Norvane");
}

void TMain::FormCreate() {
  setWindowTitle(Caption());
  Stopservice1->setText(QStringLiteral("Exit"));
  show();
  Guarded([this] { engine_.StartMonitor(); });
}

void TMain::FormShow() {
  SettingsToForm();
  JvLabel2->setText(QStringLiteral("Status overview"));
}

void TMain::SettingsToForm() {
  JvLabel1->setText(QStringLiteral("Version ") + Display(GetVersionText()));
  // The memo's file is read last: a failure leaves the other controls filled and the window placed.
  Guarded([this] { form_->SettingsToForm(settings_); }, Report::Later);
  // Only a framed window knows where its frame is: until the window manager has framed
  // it, a position would be taken as the client area's and the window would creep.
  placementPending_ = true;
  if (windowHandle() && windowHandle()->isExposed()) PlaceWindow();
  JvPageControl1->setCurrentIndex(StatusPage);
}

void TMain::FormToSettings() {
  form_->FormToSettings(settings_);
  TakeWindowPosition(settings_);
}

// Sized to what the rows hold until the user sets a width; the path and the subject
// take at most a share of the page, the rest shows in the middle-shortened text and the tip.
void TMain::SizeActivityColumns() {
  if (!settings_.ActivityColumns.empty()) return;
  sizingColumns_ = true;
  activityGrid_->resizeColumnsToContents();
  const int widest = std::max(120, activityGrid_->viewport()->width() * 2 / 5);
  QHeaderView* header = activityGrid_->horizontalHeader();
  for (int column = 0; column < header->count(); ++column)
    if (header->sectionSize(column) > widest) header->resizeSection(column, widest);
  sizingColumns_ = false;
}

void TMain::ActivityColumnResized(int resized) {
  // The last column shown follows the grid's width; only what the user sets is kept.
  const QHeaderView* header = activityGrid_->horizontalHeader();
  int stretched = header->count() - 1;
  while (stretched > 0 && header->isSectionHidden(stretched)) --stretched;
  if (sizingColumns_ || resized == stretched) return;
  std::vector<int> widths;
  // A hidden column has no width of its own; it keeps the one it would start with.
  for (int column = 0; column < header->count(); ++column)
    widths.push_back(header->isSectionHidden(column) ? header->defaultSectionSize() : header->sectionSize(column));
  settings_.ActivityColumns = ColumnWidthsText(widths);
}

// The frame's top-left, as the user sees the window.
void TMain::TakeWindowPosition(TIniRec& settings) const {
  const QPoint frame = windowHandle() ? windowHandle()->framePosition() : pos();
  settings.FormTop = frame.y();
  settings.FormLeft = frame.x();
}

void TMain::PlaceWindow() {
  placementPending_ = false;
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens << screen->geometry();
  const QRect frame(leftAt_.value_or(QPoint(settings_.FormLeft, settings_.FormTop)), frameGeometry().size());
  move(OntoScreen(frame, screens));  // a window's position is its frame's
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose && placementPending_ &&
      windowHandle()->isExposed())
    // After the expose has been handled: the frame's extents came with the map.
    QTimer::singleShot(0, this, [this] {
      if (placementPending_) PlaceWindow();
    });
  return QMainWindow::eventFilter(watched, event);
}

void TMain::dxButton1Click() {
  Guarded([this] {
    if (ApplySettings(engine_, *form_, settings_, paths_, messages_,
                      [this](TIniRec& settings) { TakeWindowPosition(settings); }))
      form_->Applied(QLatin1String(kSettingsApplied));
  });
  // The settings in force, also after an Apply that failed once they were taken.
  ShowUserColumn();
  emit SettingsApplied();
}

void TMain::ShowUserColumn() {
  activityGrid_->setColumnHidden(ActivityLog::kUserColumn, settings_.UserFromPath.empty());
}

void TMain::FormCloseQuery(bool& CanClose) {
  if (!isVisible()) return;
  CanClose = false;
  hide();
}

// Only a showing of a hidden window counts: a restore from the taskbar keeps the page in hand.
void TMain::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    KestTray1->SetWindowHidden(false);
    windowHandle()->removeEventFilter(this);
    windowHandle()->installEventFilter(this);
    Guarded([this] { FormShow(); }, Report::Later);
  }
  QMainWindow::showEvent(event);
}

void TMain::hideEvent(QHideEvent* event) {
  ClearHoverLooks();
  if (!event->spontaneous()) {
    KestTray1->SetWindowHidden(true);
    // Shown again, it comes back where the user left it, not at the stored place.
    TIniRec here;
    TakeWindowPosition(here);
    leftAt_ = QPoint(here.FormLeft, here.FormTop);
  }
  QMainWindow::hideEvent(event);
}

void TMain::closeEvent(QCloseEvent* event) {
  if (!TrayPresent()) {
    // Nothing would bring a hidden window back: closing it ends the program.
    event->ignore();
    Stopservice1Click();
    return;
  }
  bool CanClose = true;
  FormCloseQuery(CanClose);
  event->setAccepted(CanClose);
}

bool TMain::event(QEvent* event) {
  // A modal box took the mouse: no picture may stay in its mouse-over look behind it.
  if (event->type() == QEvent::WindowBlocked) ClearHoverLooks();
  return QMainWindow::event(event);
}

void TMain::ClearHoverLooks() {
  for (TNavImage* image : findChildren<TNavImage*>()) image->ClearHover();
}

void TMain::TrayChanged(bool present) {
  // Without a tray the task bar is the only way back to a window put away.
  Qt::WindowFlags flags = windowFlags();
  flags.setFlag(Qt::WindowMinimizeButtonHint, !present);
  overrideWindowFlags(flags);
  if (windowHandle()) windowHandle()->setFlags(flags);
}

void TMain::TrayGone() {
  // The icon was the way back to the hidden window.
  if (KestTray1->WindowHidden()) Show1Click();
}

void TMain::dxButton8Click() {
  Guarded([this] {
    if (engine_.monitorActive())
      engine_.StopMonitor();
    else
      engine_.StartMonitor();
  });
}

void TMain::dxButton6Click() {
  Guarded([this] {
    const auto chosen = dialogs_.ChooseImportFiles(this, settings_.DirToMonitor, settings_.MessageExtention);
    if (!chosen) return;
    for (const std::string& path : *chosen) {
      // A file from outside the store is processed as a copy in it: the file itself is never changed.
      // One that cannot be copied is said and the others go on.
      Guarded([&] {
        const std::optional<std::string> imported = ImportedFile(settings_, path);
        if (imported && !engine_.QueueMessage(*imported)) engine_.setStatusLine("Already handled: " + *imported);
      });
    }
  });
}

void TMain::ClearScreenClick() { engine_.activity().clear(); }

void TMain::Show1Click() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  if (isHidden()) show();
  raise();
  activateWindow();
}

void TMain::Hide1Click() {
  if (isVisible()) hide();
}

void TMain::Settings1Click() {
  if (isHidden()) show();
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
  ShowPage(SettingsPage, QStringLiteral("Norvane settings"));
}

void TMain::About1Click() { dialogs_.ShowAbout(this); }

void TMain::Stopservice1Click() {
  Guarded([this] {
    if (exitStop_->requested()) {
      exitStop_->request();  // the second time: the scans in hand end now
      return;
    }
    const bool wasActive = engine_.monitorActive();
    engine_.StopMonitor();
    FormToSettings();
    try {
      SaveFormLayout(settings_, paths_);
    } catch (const NorvaneError& error) {
      // A program that can never be left is worse than a position not kept.
      if (!dialogs_.AskExitWithoutSaving(this, ErrorReportText(error.what()))) {
        if (wasActive) engine_.StartMonitor();
        return;
      }
    }
    exitStop_->request();
    if (engine_.busy()) ShowExitWait();
  });
}

// Until the scans in hand are done the window stays up and says what it waits for.
void TMain::ShowExitWait() {
  Show1Click();
  JvImage1Click();
  dxButton8->setEnabled(false);
  ShowState();
}

void TMain::JvImage1Click() { ShowPage(StatusPage, QStringLiteral("Status overview")); }
void TMain::JvImage2Click() { ShowPage(SettingsPage, QStringLiteral("Norvane settings")); }
void TMain::JvImage3Click() { ShowPage(SpamAssassinPage, QStringLiteral("SpamAssassin settings")); }
void TMain::JvImage4Click() { ShowPage(ActivityPage, QStringLiteral("Recent activity log")); }
void TMain::JvImage5Click() { ShowPage(HistoryPage, QStringLiteral("History")); }
void TMain::JvImage6Click() { ShowPage(StoreUsersPage, QStringLiteral("Store and users")); }

void TMain::BringToFront() { Show1Click(); }

void TMain::ReportError(const std::string& text) { messages_.showError(ErrorReportText(text)); }

void TMain::ReportErrorLater(const std::string& text) {
  QTimer::singleShot(0, this, [this, text] { ReportError(text); });
}

QWidget* TMain::PageWidget(Page page) const { return JvPageControl1->widget(page); }

void TMain::ShowPage(Page page, const QString& title) {
  JvPageControl1->setCurrentIndex(page);
  JvLabel2->setText(title);
}

void TMain::ShowState() {
  JvTransLED1->SetColor(LedColor(engine_.faces().led));
  dxButton8->setText(engine_.monitorActive() ? QStringLiteral("Stop monitor") : QStringLiteral("Start monitor"));
  JvLabel29->setText(Display(engine_.faces().statusLine));
  JvLabel13->setText(Display(engine_.faces().lastResult));
  JvLabel13->setToolTip(JvLabel13->text());
  if (exitStop_ && exitStop_->requested() && engine_.busy()) {
    const ExitWait wait{engine_.scansInFlight(), exitStop_->longestWait()};
    JvLabel29->setText(wait.StatusLine());
    setWindowTitle(Caption() + wait.CaptionNote());
  }
}

void TMain::ShowStatistics() {
  const RunCounters& counters = engine_.faces().counters;
  const std::int64_t values[] = {counters.ProcessedCount, counters.SkippedCount, counters.SpamCount, counters.NonSpamCount,
                                 counters.IgnoredCount};
  for (size_t i = 0; i < std::size(values); ++i) counterLabels_[i]->setText(QString::number(values[i]));
  Gauge1->setValue(engine_.faces().spamMeter);
}

}  // namespace norvane
