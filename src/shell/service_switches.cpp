/*
 * Chooses the run mode from the command line, the systemd check and the display variables, and
 * derives the service name that check needs. DecideRunMode gets all its facts as arguments;
 * InitServiceMode supplies those of the running process.
 */
#include "shell/service_switches.h"

#include <algorithm>
#include <cstdlib>

#include "shell/command_line.h"
#include "shell/service_state.h"

namespace norvane {

namespace {

bool EnvironmentNames(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value && *value;
}

}  // namespace

ServiceIdentity MakeServiceIdentity(const std::string& name) {
  ServiceIdentity identity{name, name};
  // "Mail Guard" gives the service name Mail_Guard, while the other field keeps its space.
  std::replace(identity.ServiceName.begin(), identity.ServiceName.end(), ' ', '_');
  return identity;
}

RunDecision DecideRunMode(const QStringList& arguments, bool startedBySystemd, bool haveDisplay) {
  RunDecision decision;
  decision.Silent = HasSwitch(arguments, "silent");
  // The first match wins: install beats uninstall, and both beat a start by systemd.
  if (HasSwitch(arguments, "install")) {
    decision.Mode = RunMode::Install;
  } else if (HasSwitch(arguments, "uninstall")) {
    decision.Mode = RunMode::Uninstall;
  } else if (startedBySystemd || HasSwitch(arguments, "install", true) || HasSwitch(arguments, "uninstall", true)) {
    // The backslash selects service mode without installing anything.
    decision.Mode = RunMode::ServiceRun;
  } else if (!haveDisplay || HasSwitch(arguments, "console")) {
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
