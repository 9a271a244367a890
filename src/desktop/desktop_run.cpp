#include "desktop/desktop_run.h"

#include <QApplication>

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
  // One name for every copy of this user, wherever it was installed.
  guard_.SetUnique("1");
  if (!guard_.CheckInstance()) return;
  setup_ = std::make_unique<RunSetup>(env);
  engine_ = std::make_unique<Engine>(setup_->settings, setup_->paths, clock_, messages);
  window_ = std::make_unique<TMain>(*engine_, setup_->settings, setup_->paths, messages, dialogs);
  if (!setup_->settingsWarning.empty()) window_->ReportErrorLater(setup_->settingsWarning);
  QObject::connect(&guard_, &TKestOnlyOne::ShowRequested, window_.get(), &TMain::BringToFront);
  // The window works on without them.
  metrics_ = ServeMetrics(*engine_, setup_->settings.MetricsListen,
                          [&messages](const std::string& text) { messages.showError(text); });
}

DesktopRun::~DesktopRun() = default;

int RunDesktop() {
  // The program lives on behind the tray icon when its window is hidden or a box closes.
  QApplication::setQuitOnLastWindowClosed(false);

  GuiMessages messages;
  QtWindowDialogs dialogs;
  try {
    DesktopRun run(StartEnvironment::OfThisProcess(), messages, dialogs);
    if (!run.window()) return 0;
    // exit(), not quit(): quit asks the windows to close, and closing only hides ours.
    // The messages in hand are finished first.
    Engine& engine = *run.engine();
    bool exiting = false;
    QObject::connect(run.window(), &TMain::ExitRequested, [&engine, &exiting] {
      exiting = true;
      if (!engine.busy()) QCoreApplication::exit(0);
    });
    QObject::connect(&engine, &Engine::passFinished, [&exiting] {
      if (exiting) QCoreApplication::exit(0);
    });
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
