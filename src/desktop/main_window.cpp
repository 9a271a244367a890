#include "desktop/main_window.h"

#include "desktop/pages/apply_settings.h"
#include "desktop/pages/settings_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>

#include "desktop/controls/gauge.h"
#include "desktop/controls/status_led.h"
#include "desktop/gui_messages.h"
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

void TMain::FormCreate() {
  setWindowTitle(paths_.DebugMode ? QStringLiteral("Norvane (Debug mode)") : QStringLiteral("Norvane"));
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
  form_->SettingsToForm(settings_);
  move(settings_.FormLeft, settings_.FormTop);
  JvPageControl1->setCurrentIndex(StatusPage);
}

void TMain::FormToSettings() {
  form_->FormToSettings(settings_);
  TakeWindowPosition(settings_);
}

void TMain::TakeWindowPosition(TIniRec& settings) const {
  settings.FormTop = y();
  settings.FormLeft = x();
}

void TMain::dxButton1Click() {
  Guarded([this] {
    ApplySettings(engine_, *form_, settings_, paths_, messages_,
                  [this](TIniRec& settings) { TakeWindowPosition(settings); });
  });
}

void TMain::FormCloseQuery(bool& CanClose) {
  if (!isVisible()) return;
  CanClose = false;
  hide();
}

// Only a showing of a hidden window counts: a restore from the taskbar keeps the page in hand.
void TMain::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QMainWindow::showEvent(event);
}

void TMain::closeEvent(QCloseEvent* event) {
  bool CanClose = true;
  FormCloseQuery(CanClose);
  event->setAccepted(CanClose);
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
    for (const std::string& path : *chosen) engine_.QueueMessage(path);
  });
}

void TMain::ClearScreenClick() { engine_.activity().clear(); }

void TMain::Show1Click() {
  if (isHidden()) show();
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
    engine_.StopMonitor();
    FormToSettings();
    SaveFormPosition(settings_, paths_);
    emit ExitRequested();
  });
}

void TMain::JvImage1Click() { ShowPage(StatusPage, QStringLiteral("Status overview")); }
void TMain::JvImage2Click() { ShowPage(SettingsPage, QStringLiteral("Norvane settings")); }
void TMain::JvImage3Click() { ShowPage(SpamAssassinPage, QStringLiteral("SpamAssassin settings")); }
void TMain::JvImage4Click() { ShowPage(ActivityPage, QStringLiteral("Recent activity log")); }

void TMain::BringToFront() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TMain::ReportError(const std::string& text) { messages_.showError(ErrorReportText(text)); }

QWidget* TMain::PageWidget(Page page) const { return JvPageControl1->widget(page); }

void TMain::ShowPage(Page page, const QString& title) {
  JvPageControl1->setCurrentIndex(page);
  JvLabel2->setText(title);
}

void TMain::ShowState() {
  JvTransLED1->SetColor(LedColor(engine_.led()));
  dxButton8->setText(engine_.monitorActive() ? QStringLiteral("Stop monitor") : QStringLiteral("Start monitor"));
  JvLabel29->setText(Display(engine_.statusLine()));
  JvLabel13->setText(Display(engine_.lastResult()));
  JvLabel13->setToolTip(JvLabel13->text());
}

void TMain::ShowStatistics() {
  const RunCounters& counters = engine_.counters();
  const int32_t values[] = {counters.ProcessedCount, counters.SkippedCount, counters.SpamCount, counters.NonSpamCount,
                            counters.IgnoredCount};
  for (size_t i = 0; i < std::size(values); ++i) counterLabels_[i]->setText(QString::number(values[i]));
  Gauge1->setValue(engine_.spamMeter());
}

}  // namespace norvane
