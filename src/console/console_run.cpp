/*
 * Ties an EngineRun to the terminal: result lines go to standard output, everything else to
 * standard error. Once the monitor has started, the work is driven by the Qt event loop, which
 * also delivers the signals.
 */
#include "console/console_run.h"

#include <QCoreApplication>
#include <cstdio>

#include "console/progress_line.h"
#include "console/standard_error_messages.h"
#include "run/engine_run.h"
#include "tools/stop_signals.h"
#include "tools/text_utils.h"

namespace norvane {

int RunConsole(RunSetup& setup) {
  SystemClock clock;
  StandardErrorMessages messages;
  const Say printWarning = [](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  };
  EngineRun run(setup, clock, messages,
                {.error = [&messages](const std::string& text) { messages.showError(text); },
                 .warning = printWarning,
                 .reloaded = printWarning,
                 .refused = printWarning});
  Engine& engine = run.engine();
  QObject::connect(&engine, &Engine::messageProcessed,
                   [&clock](const std::string& path, const std::string& points, const std::string& result) {
                     const std::string line = TabSeparatedLine({DateTimeText(clock.now()), path, points, result});
                     std::printf("%s\n", line.c_str());
                     // Output to a pipe or file is block-buffered, so without the flush a reader
                     // would see lines late.
                     std::fflush(stdout);
                   });
  ProgressLine progress(engine, printWarning);

  SignalNotifier stopSignals;
  QObject::connect(&stopSignals, &SignalNotifier::received, &run.stop(), &EngineStop::request);
  // The loop ends on stopped, not on the signal itself, so it keeps running while the scans in
  // hand finish. The 0 becomes the result of exec().
  QObject::connect(&run.stop(), &EngineStop::stopped, [] { QCoreApplication::exit(0); });
  SignalNotifier reloadSignal(SignalRole::Reload);
  QObject::connect(&reloadSignal, &SignalNotifier::received, [&run] { run.reload(); });

  // 2 tells this failure from the 1 that WithSetup returns when the set-up raises.
  if (!run.startMonitor()) return 2;
  std::fprintf(stderr, "%s\n", engine.faces().statusLine.c_str());
  run.startMetrics();
  return QCoreApplication::exec();
}

}  // namespace norvane
