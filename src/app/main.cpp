#include <QCoreApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_mode.h"
#include "console/console_run.h"
#include "console/restore_run.h"
#include "console/retry_run.h"
#include "console/settings_check.h"
#include "console/standard_error_messages.h"
#include "console/stats_run.h"
#include "processing/learning/bayes_counts.h"
#include "desktop/desktop_entry.h"
#include "service/service_run.h"
#include "service/service_state.h"
#include "settings/app_paths.h"
#include "settings/run_setup.h"
#include "settings/settings_store.h"
#include "tools/norvane_error.h"
#include "tools/stop_signals.h"
#include "tools/version.h"

using namespace norvane;

namespace {
QStringList ArgumentsOf(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// A run on the terminal, with its set-up failure on standard error.
int WithSetup(int (*run)(RunSetup&)) {
  try {
    RunSetup setup;
    return run(setup);
  } catch (const NorvaneError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

// --check: the home's settings as a run would take them, without taking the home from a
// running Norvane (no lock; its test scan has a private directory of its own).
int StartCheck() {
  const RuntimePaths paths = HomePaths(StartEnvironment::OfThisProcess());
  TIniRec settings;
  const std::string warning = LoadSettings(settings, paths);
  try {
    return RunSettingsCheck(settings, paths, warning);
  } catch (const NorvaneError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

// --days N (1 to 3660); none, said on standard error, when it is no such number.
std::optional<int> DaysOf(const QStringList& arguments, int absent) {
  const QString daysText = SwitchValue(arguments, Switch::Days);
  bool valid = true;
  const int days = daysText.isNull() ? absent : daysText.toInt(&valid);
  if (valid && days >= 1 && days <= 3660) return days;
  std::fputs("norvane: --days takes a number of days from 1 to 3660.\n", stderr);
  return std::nullopt;
}

// --stats [--days N] [--users]: the ledger of the home, read-only, while Norvane runs or not.
int StartStats(const QStringList& arguments) {
  const std::optional<int> days = DaysOf(arguments, 7);
  if (!days) return 2;
  try {
    const RuntimePaths paths = HomePaths(StartEnvironment::OfThisProcess());
    const int status = RunStats(LedgerFile(paths), *days, HasSwitch(arguments, Switch::Users), stdout, stderr);
    if (status != 0) return status;
    TIniRec settings;
    LoadSettings(settings, paths);  // what cannot be read takes its default, as a run would
    std::printf("\n%s\n", BayesLine(settings).c_str());
    return 0;
  } catch (const NorvaneError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

// --list and --restore: the home's kept originals, with the settings a run would take.
int StartOriginals(const QStringList& arguments) {
  const RuntimePaths paths = HomePaths(StartEnvironment::OfThisProcess());
  TIniRec settings;
  LoadSettings(settings, paths);
  if (HasSwitch(arguments, Switch::Restore)) {
    std::vector<std::string> which;
    for (const QString& one : SwitchValues(arguments, Switch::Restore)) which.push_back(one.toStdString());
    if (which.empty()) {
      std::fputs("norvane: --restore takes the ids (see --list) or paths of the messages to restore.\n", stderr);
      return 2;
    }
    return RunRestore(settings, paths, which, stdout, stderr);
  }
  ListFilter filter;
  if (!SwitchValue(arguments, Switch::Days).isNull()) {
    filter.days = DaysOf(arguments, 7);
    if (!filter.days) return 2;
  }
  filter.user = SwitchValue(arguments, Switch::User).toStdString();
  return RunList(paths, filter, stdout, stderr);
}
}  // namespace

int main(int argc, char* argv[]) {
  const QStringList arguments = ArgumentsOf(argc, argv);
  if (HasSwitch(arguments, Switch::Help)) {
    std::fputs(UsageText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (HasSwitch(arguments, Switch::Version)) {
    std::printf("Norvane %s\n", GetVersionText().c_str());
    return 0;
  }
  if (HasSwitch(arguments, Switch::Check)) {
    QCoreApplication app(argc, argv);
    return StartCheck();
  }
  if (HasSwitch(arguments, Switch::Stats)) {
    QCoreApplication app(argc, argv);
    return StartStats(arguments);
  }
  if (HasSwitch(arguments, Switch::Restore) || HasSwitch(arguments, Switch::List)) {
    QCoreApplication app(argc, argv);
    return StartOriginals(arguments);
  }
  if (HasSwitch(arguments, Switch::Retry)) {
    QCoreApplication app(argc, argv);
    try {
      return RunRetry(LedgerFile(HomePaths(StartEnvironment::OfThisProcess())), stdout, stderr);
    } catch (const NorvaneError& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
  }
  const ServiceIdentity identity = MakeServiceIdentity("Norvane");
  const RunDecision decision = InitServiceMode(identity, arguments);
  const bool console = HasSwitch(arguments, Switch::Console);
  // A run takes its stop and reload signals once it is set up; one that comes sooner waits for
  // it rather than end a run half-made (its lock taken, its ledger half opened).
  if (decision.Mode == RunMode::ServiceRun || (!decision.ServiceMode() && console)) {
    HoldSignals(SignalsFor(SignalRole::Stop));
    HoldSignals(SignalsFor(SignalRole::Reload));
  } else if (!decision.ServiceMode()) {
    HoldSignals(SignalsFor(SignalRole::Stop));  // the window has no reload
  }
  if (decision.Mode == RunMode::ServiceRun) {
    QCoreApplication app(argc, argv);
    return RunService(identity);
  }
  StandardErrorMessages onTerminal;
  if (decision.ServiceMode()) {
    const auto installation = [&](UserMessages& messages) {
      if (RefuseWhileServiceRunning(identity.ServiceName, messages)) return 1;
      const InstallStep step = decision.Mode == RunMode::Install ? InstallStep::Install : InstallStep::Uninstall;
      return RunInstallation(identity, step, decision.Silent, messages);
    };
    // Started from a desktop, it says how it went in a box.
    if (HaveDisplay()) return WithMessageBoxes(argc, argv, onTerminal, installation);
    QCoreApplication app(argc, argv);
    return installation(onTerminal);
  }
  if (console) {
    QCoreApplication app(argc, argv);
    if (RefuseWhileServiceRunning(identity.ServiceName, onTerminal)) return 1;
    return WithSetup(RunConsole);
  }
  if (!HaveDisplay()) {
    std::fputs(
        "norvane: no display to show the window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); "
        "run \"norvane --console\" to work without a window.\n",
        stderr);
    return 1;
  }
  return StartDesktop(argc, argv, identity.ServiceName);
}
