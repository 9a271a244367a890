#pragma once

// The installed service's state as systemd reports it, and whether this process
// is the service.

#include <cstdint>
#include <string>

#include "settings/user_messages.h"

namespace norvane {

// The service states as the host records them; GetServiceState gives None when
// it cannot tell.
enum class ServiceState : std::uint32_t {
  None = 0,
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
};

// The ActiveState of "<serviceName>.service" from systemd over the system bus
// ("active" and "reloading" Running, "activating" StartPending, "deactivating"
// StopPending, "inactive" and "failed" Stopped); None when systemd cannot be reached,
// does not know the unit or answers something else. Never raises; blocks for at most
// a few seconds while systemd answers, so call it before the event loop runs.
ServiceState GetServiceState(const std::string& serviceName);

// True exactly when GetServiceState gives Running.
bool IsServiceRunning(const std::string& serviceName);

// True when systemd started this process for "<serviceName>.service" (the process's
// cgroup names that unit). Never raises; any thread.
bool StartedBySystemd(const std::string& serviceName);

// The entry's first check: while the service is running, shows "Norvane is already
// running as a NT service." and returns true (the program then ends at once).
// Main thread, before any window exists.
bool RefuseWhileServiceRunning(const std::string& serviceName, UserMessages& messages);

}  // namespace norvane
