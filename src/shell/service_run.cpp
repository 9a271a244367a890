/*
 * Runs the process as a service or as an installer, in both cases inside Qt's event loop. The
 * service run gives ServiceHost two callbacks: start builds the settings and the engine and begins
 * monitoring, stop destroys the engine. The installer run starts one job. Each ends when a
 * finished signal passes its value to QCoreApplication::exit, and exec returns that value as the
 * result.
 */
#include "shell/service_run.h"

#include <QCoreApplication>
#include <memory>

#include "processing/engine.h"
#include "settings/app_paths.h"
#include "settings/run_setup.h"
#include "shell/service_host.h"
#include "shell/service_install.h"
#include "shell/service_journal.h"
#include "shell/service_program.h"
#include "tools/norvane_error.h"

namespace norvane {

int RunService(const ServiceIdentity& identity) {
  // Locals are destroyed in reverse order, so host goes before the engine, clock, setup and
  // journal that its callbacks capture by reference.
  JournalMessages journal(ProgramFileName());
  std::unique_ptr<RunSetup> setup;
  SystemClock clock;
  std::unique_ptr<Engine> engine;
  ServiceHost host(
      identity,
      {.start =
           [&] {
             setup = std::make_unique<RunSetup>();
             engine = std::make_unique<Engine>(setup->settings, setup->paths, clock, journal);
             QObject::connect(engine.get(), &Engine::processingError,
                              [](const std::string& text) { WriteJournalError(ProgramFileName(), text); });
             DebugLog(setup->paths.DebugMode, setup->paths.DebugLogFile, clock).write(" << NT service started >>");
             try {
               engine->StartMonitor();
             } catch (const NorvaneError& error) {
               // The service stays up with the monitor stopped, as a window would.
               WriteJournalError(ProgramFileName(), error.what());
             }
           },
       .stop = [&] { engine.reset(); }});
  QObject::connect(&host, &ServiceHost::finished, QCoreApplication::instance(), &QCoreApplication::exit);
  host.run();
  return QCoreApplication::exec();
}

int RunInstallation(const ServiceIdentity& identity, const RunDecision& decision, UserMessages& messages) {
  ServiceInstallation installation(InstallTargetFromEnvironment(identity, AppDirFor(StartEnvironment::OfThisProcess())),
                                   decision.Silent, messages);
  QObject::connect(&installation, &ServiceInstallation::finished, QCoreApplication::instance(),
                   &QCoreApplication::exit);
  // Every mode but Install ends in uninstall(), so the caller must have ruled out the other run
  // modes.
  if (decision.Mode == RunMode::Install)
    installation.install();
  else
    installation.uninstall();
  return QCoreApplication::exec();
}

}  // namespace norvane
