#include "console/console_run.h"

#include <QCoreApplication>
#include <cstdio>

#include "console/progress_line.h"
#include "console/standard_error_messages.h"
#include "metrics/metrics_endpoint.h"
#include "processing/loop/engine.h"
#include "processing/loop/engine_stop.h"
#include "processing/loop/settings_reload.h"
#include "tools/norvane_error.h"
#include "tools/stop_signals.h"
#include "tools/text_utils.h"

namespace norvane {

int RunConsole(RunSetup& setup) {
  SystemClock clock;
  StandardErrorMessages messages;
  Engine engine(setup.settings, setup.paths, clock, messages);
  QObject::connect(&engine, &Engine::messageProcessed,
                   [&clock](const std::string& path, const std::string& points, const std::string& result) {
                     const std::string line = TabSeparatedLine({DateTimeText(clock.now()), path, points, result});
                     std::printf("%s\n", line.c_str());
                     std::fflush(stdout);
                   });
  QObject::connect(&engine, &Engine::processingError,
                   [&messages](const std::string& text) { messages.showError(text); });
  const auto printWarning = [](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  };
  QObject::connect(&engine, &Engine::warning, printWarning);
  if (!setup.settingsWarning.empty()) printWarning(setup.settingsWarning);
  ProgressLine progress(engine, printWarning);

  EngineStop stop(engine);
  SignalNotifier stopSignals;
  QObject::connect(&stopSignals, &SignalNotifier::received, &stop, &EngineStop::request);
  QObject::connect(&stop, &EngineStop::stopped, [] { QCoreApplication::exit(0); });
  SignalNotifier reloadSignal(SignalRole::Reload);
  QObject::connect(&reloadSignal, &SignalNotifier::received, [&] {
    if (stop.requested()) return;
    try {
      const std::string refused = ReloadSettings(engine, setup.settings, setup.paths);
      printWarning(refused.empty() ? "Settings reloaded. " + engine.statusLine() : refused);
    } catch (const NorvaneError& error) {
      messages.showError(error.what());
    }
  });

  try {
    engine.StartMonitor();
  } catch (const NorvaneError& error) {
    messages.showError(error.what());
  }
  if (!engine.monitorActive()) return 2;
  std::fprintf(stderr, "%s\n", engine.statusLine().c_str());
  std::unique_ptr<MetricsEndpoint> metrics;
  try {
    metrics = StartMetrics(engine, setup.settings.MetricsListen);
  } catch (const NorvaneError& error) {
    messages.showError(error.what());  // the scanning goes on without them
  }
  return QCoreApplication::exec();
}

}  // namespace norvane
