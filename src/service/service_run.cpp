#include "service/service_run.h"

#include <QCoreApplication>
#include <memory>

#include "metrics/metrics_endpoint.h"
#include "processing/loop/engine.h"
#include "processing/loop/engine_stop.h"
#include "processing/loop/settings_reload.h"
#include "service/service_host.h"
#include "service/service_install.h"
#include "service/service_journal.h"
#include "service/service_sandbox.h"
#include "settings/app_paths.h"
#include "settings/run_setup.h"
#include "tools/norvane_error.h"
#include "tools/program_file.h"
#include "tools/stop_signals.h"

namespace norvane {

int RunService(const ServiceIdentity& identity) {
  JournalMessages journal(ProgramFileName());
  std::unique_ptr<RunSetup> setup;
  SystemClock clock;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<EngineStop> engineStop;
  std::unique_ptr<MetricsEndpoint> metrics;
  ServiceHost host(
      identity,
      {.start =
           [&] {
             setup = std::make_unique<RunSetup>();
             // A path the sandbox keeps read-only would fail message after message; say it once.
             CheckServiceSandbox(setup->settings, setup->paths, identity.ServiceName);
             engine = std::make_unique<Engine>(setup->settings, setup->paths, clock, journal);
             engineStop = std::make_unique<EngineStop>(*engine);
             QObject::connect(engine.get(), &Engine::processingError,
                              [](const std::string& text) { WriteJournalError(ProgramFileName(), text); });
             QObject::connect(engine.get(), &Engine::warning,
                              [](const std::string& text) { WriteJournalWarning(ProgramFileName(), text); });
             if (!setup->settingsWarning.empty()) WriteJournalWarning(ProgramFileName(), setup->settingsWarning);
             DebugLog(setup->paths.DebugMode, setup->paths.DebugLogFile, clock).write(" << NT service started >>");
             try {
               engine->StartMonitor();
             } catch (const NorvaneError& error) {
               // The service stays up with the monitor stopped, as a window would.
               WriteJournalError(ProgramFileName(), error.what());
             }
             try {
               metrics = StartMetrics(*engine, setup->settings.MetricsListen);
             } catch (const NorvaneError& error) {
               WriteJournalError(ProgramFileName(), error.what());
             }
           },
       .stop =
           [&](const ServiceHost::Work::Stopped& stopped) {
             if (!engineStop) return stopped();
             if (!engineStop->requested()) QObject::connect(engineStop.get(), &EngineStop::stopped, stopped);
             engineStop->request();
           },
       .stopWait = [&] { return engineStop ? engineStop->longestWait() : std::chrono::milliseconds(0); }});
  QObject::connect(&host, &ServiceHost::finished, QCoreApplication::instance(), &QCoreApplication::exit);
  SignalNotifier reloadSignal(SignalRole::Reload);
  QObject::connect(&reloadSignal, &SignalNotifier::received, [&] {
    if (!engine || engineStop->requested()) return;
    try {
      const std::string refused = ReloadSettings(*engine, setup->settings, setup->paths);
      if (refused.empty()) {
        journal.showMessage("Settings reloaded. " + engine->statusLine());
      } else {
        WriteJournalError(ProgramFileName(), refused);
      }
    } catch (const NorvaneError& error) {
      WriteJournalError(ProgramFileName(), error.what());
    }
  });
  host.run();
  return QCoreApplication::exec();
}

int RunInstallation(const ServiceIdentity& identity, InstallStep step, bool silent, UserMessages& messages) {
  ServiceInstallation installation(InstallTargetFromEnvironment(identity, StartEnvironment::OfThisProcess()), silent,
                                   messages);
  QObject::connect(&installation, &ServiceInstallation::finished, QCoreApplication::instance(),
                   &QCoreApplication::exit);
  if (step == InstallStep::Install)
    installation.install();
  else
    installation.uninstall();
  return QCoreApplication::exec();
}

}  // namespace norvane
