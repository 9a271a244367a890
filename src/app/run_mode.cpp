/*
 * Picks how the process runs from its arguments, who started it and whether a display is at hand.
 * DecideRunMode works from its parameters alone, and InitServiceMode hands it the facts of the
 * real process. Its tests are ordered and the first that holds decides.
 */
#include "app/run_mode.h"

#include <cstdlib>

#include "app/command_line.h"
#include "service/service_state.h"

namespace norvane {

namespace {

bool EnvironmentNames(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value && *value;
}

}  // namespace

RunDecision DecideRunMode(const QStringList& arguments, bool startedBySystemd, bool haveDisplay) {
  RunDecision decision;
  decision.Silent = HasSwitch(arguments, Switch::Silent);
  // Tested before startedBySystemd, so an explicit install or uninstall wins even under systemd.
  if (HasSwitch(arguments, Switch::Install)) {
    decision.Mode = RunMode::Install;
  } else if (HasSwitch(arguments, Switch::Uninstall)) {
    decision.Mode = RunMode::Uninstall;
  } else if (startedBySystemd || HasSwitch(arguments, Switch::Install, true) ||
             HasSwitch(arguments, Switch::Uninstall, true)) {
    // The backslash selects service mode without installing anything.
    decision.Mode = RunMode::ServiceRun;
  } else if (!haveDisplay || HasSwitch(arguments, Switch::Console)) {
    // A missing display alone also leads here, but main starts the console work only when the
    // switch was given.
    decision.Mode = RunMode::Console;
  } else {
    decision.Mode = RunMode::Desktop;
  }
  return decision;
}

RunDecision InitServiceMode(const ServiceIdentity& identity, const QStringList& arguments) {
  return DecideRunMode(arguments, StartedBySystemd(identity.ServiceName), HaveDisplay());
}

bool HaveDisplay() {
  return EnvironmentNames("DISPLAY") || EnvironmentNames("WAYLAND_DISPLAY") || EnvironmentNames("QT_QPA_PLATFORM");
}

}  // namespace norvane
