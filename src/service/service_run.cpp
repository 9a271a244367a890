/*
 * Wires the engine to the service host, and the installation to the event loop, then turns the
 * finished signal of either into the process's exit status. In a service run the engine is built
 * inside the start callback, and the stop and reload callbacks reach it through the same local
 * pointer.
 */
#include "service/service_run.h"

#include <QCoreApplication>
#include <memory>

#include "run/engine_run.h"
#include "service/service_host.h"
#include "service/service_install.h"
#include "service/service_journal.h"
#include "service/service_sandbox.h"
#include "settings/app_paths.h"
#include "settings/run_setup.h"
#include "tools/program_file.h"
#include "tools/stop_signals.h"

namespace norvane {

int RunService(const ServiceIdentity& identity) {
  JournalMessages journal(ProgramFileName());
  const Say journalError = [](const std::string& text) { WriteJournalError(ProgramFileName(), text); };
  // The callbacks below capture these locals by reference, so they are declared before the host
  // and outlive it. run comes after setup and clock, which it is built on, and is therefore
  // destroyed before them.
  std::unique_ptr<RunSetup> setup;
  SystemClock clock;
  std::unique_ptr<EngineRun> run;
  ServiceHost host(
      identity,
      {.start =
           [&] {
             // Built here and not earlier, so that an exception reaches the host, which logs it as
             // a failed start and ends with status 1.
             setup = std::make_unique<RunSetup>();
             // A path the sandbox keeps read-only would fail message after message; say it once.
             CheckServiceSandbox(setup->settings, setup->paths, identity.ServiceName);
             run = std::make_unique<EngineRun>(
                 *setup, clock, journal,
                 RunVoice{.error = journalError,
                          .warning = [](const std::string& text) { WriteJournalWarning(ProgramFileName(), text); },
                          .reloaded = [&journal](const std::string& text) { journal.showMessage(text); },
                          .refused = journalError});
             DebugLog(setup->paths.DebugMode, setup->paths.DebugLogFile, clock).write(" << NT service started >>");
             // A watcher that cannot start leaves the service up with the monitor stopped, as a window would.
             run->startMonitor();
             run->startMetrics();
           },
       .stop =
           [&](const ServiceHost::Work::Stopped& stopped) {
             if (!run) return stopped();
             // Connected at the first request only, or stopped would be called once per request.
             // It must come before request(), which may emit the signal inside the call.
             if (!run->stop().requested()) QObject::connect(&run->stop(), &EngineStop::stopped, stopped);
             run->stop().request();
           },
       .stopWait = [&] { return run ? run->stop().longestWait() : std::chrono::milliseconds(0); }});
  QObject::connect(&host, &ServiceHost::finished, QCoreApplication::instance(), &QCoreApplication::exit);
  SignalNotifier reloadSignal(SignalRole::Reload);
  QObject::connect(&reloadSignal, &SignalNotifier::received, [&run] {
    // Until the start callback has built the engine, or when it failed before that, there is
    // nothing to reload.
    if (run) run->reload();
  });
  // The start has been carried out when this returns, but its finished signal is queued, so even a
  // failed start ends through exec() below.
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
