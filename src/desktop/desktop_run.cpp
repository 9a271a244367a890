#include "desktop/desktop_run.h"

#include <QApplication>
#include <cstdio>

#include "desktop/gui_messages.h"
#include "desktop/main_window.h"
#include "metrics/metrics_endpoint.h"
#include "processing/loop/engine.h"
#include "run/engine_run.h"
#include "settings/run_setup.h"
#include "tools/norvane_error.h"
#include "tools/stop_signals.h"

namespace norvane {

DesktopRun::DesktopRun(const StartEnvironment& env, UserMessages& messages, WindowDialogs& dialogs) {
  // One window per home, wherever the program was installed: a run on another home is
  // another Norvane, with its own settings, ledger and lock.
  const std::string home = HomeFor(env).State;
  guard_.SetUnique("1" + home);
  if (!guard_.CheckInstance()) {
    std::string shown = home;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    const qint64 first = guard_.OtherProcess();
    laterCopyNote_ = "Norvane is already running for " + shown +
                     (first > 0 ? " (process " + std::to_string(first) + ")" : std::string()) +
                     ": its window has been brought forward.";
    return;
  }
  setup_ = std::make_unique<RunSetup>(env);
  engine_ = std::make_unique<Engine>(setup_->settings, setup_->paths, clock_, messages);
  window_ = std::make_unique<TMain>(*engine_, setup_->settings, setup_->paths, messages, dialogs);
  if (!setup_->settingsWarning.empty()) window_->ReportErrorLater(setup_->settingsWarning);
  QObject::connect(&guard_, &TKestOnlyOne::ShowRequested, window_.get(), &TMain::BringToFront);
  // The window works on without them; an Apply moves them to a changed address.
  const Say error = [&messages](const std::string& text) { messages.showError(text); };
  metrics_ = ServeMetrics(*engine_, setup_->settings.MetricsListen, error);
  if (metrics_) metricsOn_ = setup_->settings.MetricsListen;
  QObject::connect(window_.get(), &TMain::SettingsApplied, window_.get(), [this, error] {
    metricsOn_ = MoveMetrics(*engine_, metrics_, metricsOn_, setup_->settings.MetricsListen, error);
  });
}

DesktopRun::~DesktopRun() = default;

int RunDesktop() {
  // The program lives on behind the tray icon when its window is hidden or a box closes.
  QApplication::setQuitOnLastWindowClosed(false);

  GuiMessages messages;
  QtWindowDialogs dialogs;
  try {
    DesktopRun run(StartEnvironment::OfThisProcess(), messages, dialogs);
    if (!run.window()) {
      std::fprintf(stderr, "%s\n", run.laterCopyNote().c_str());
      return 0;
    }
    // exit(), not quit(): quit asks the windows to close, and closing only hides ours.
    QObject::connect(run.window(), &TMain::ExitRequested, [] { QCoreApplication::exit(0); });
    // A logout or kill ends the run the ordinary way, so the private directory goes with it.
    SignalNotifier stopSignals;
    QObject::connect(&stopSignals, &SignalNotifier::received, [] { QCoreApplication::exit(0); });
    run.window()->FormCreate();
    return QApplication::exec();
  } catch (const NorvaneError& error) {
    messages.showError(ErrorReportText(error.what()));
    return 1;
  }
}

}  // namespace norvane
