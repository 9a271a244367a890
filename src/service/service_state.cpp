/*
 * Asks systemd over the system bus for a unit's state and turns the answer into a ServiceState.
 * GetServiceState opens a connection for each call, has the manager resolve the unit name to an
 * object path, then reads properties of that object. A failed step ends in None instead of an
 * exception. StartedBySystemd uses no bus call and goes by the process's own unit.
 */
#include "service/service_state.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace norvane {

namespace {

// In microseconds, so five seconds; it applies to each method call on the connection, not to their
// sum.
constexpr std::uint64_t kBusTimeoutUsec = 5'000'000;

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Frees the error record of every sd-bus call that fails.
class BusError {
 public:
  BusError() = default;
  // A copy would free the same error strings a second time.
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// One string property of the unit object; empty when it cannot be read.
std::string UnitProperty(sd_bus* bus, const char* unitPath, const char* property) {
  BusError error;
  char* value = nullptr;
  if (sd_bus_get_property_string(bus, "org.freedesktop.systemd1", unitPath, "org.freedesktop.systemd1.Unit", property,
                                 error.get(), &value) < 0)
    return {};
  // The library hands over an allocated string, so it is copied and then released with free.
  std::string text(value);
  std::free(value);
  return text;
}

// The empty text UnitProperty gives on failure matches no case and becomes None, so a failed read
// is not taken for a stopped service.
ServiceState StateOfActiveState(std::string_view activeState) {
  if (activeState == "active" || activeState == "reloading") return ServiceState::Running;
  if (activeState == "activating") return ServiceState::StartPending;
  if (activeState == "deactivating") return ServiceState::StopPending;
  if (activeState == "inactive" || activeState == "failed") return ServiceState::Stopped;
  return ServiceState::None;
}

}  // namespace

ServiceState GetServiceState(const std::string& serviceName) {
  sd_bus* raw = nullptr;
  if (sd_bus_open_system(&raw) < 0) return ServiceState::None;
  // From here each return closes the connection. The reply is declared later and is therefore
  // released before the bus.
  BusPtr bus(raw);
  sd_bus_set_method_call_timeout(bus.get(), kBusTimeoutUsec);

  // LoadUnit answers for a loaded unit and loads one that is installed but idle.
  BusError error;
  sd_bus_message* rawReply = nullptr;
  const std::string unit = serviceName + ".service";
  if (sd_bus_call_method(bus.get(), "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                         "org.freedesktop.systemd1.Manager", "LoadUnit", error.get(), &rawReply, "s", unit.c_str()) < 0)
    return ServiceState::None;
  MessagePtr reply(rawReply);
  const char* unitPath = nullptr;
  // The path points into the reply's memory, so the reply must outlive both UnitProperty calls
  // below.
  if (sd_bus_message_read(reply.get(), "o", &unitPath) < 0) return ServiceState::None;

  // A unit without a file stays known while it still runs; only an idle one is unknown.
  const ServiceState state = StateOfActiveState(UnitProperty(bus.get(), unitPath, "ActiveState"));
  // For a name with no unit file, LoadUnit can still give an object, with ActiveState "inactive"
  // and LoadState "not-found"; that pair becomes None.
  if (state == ServiceState::Stopped && UnitProperty(bus.get(), unitPath, "LoadState") == "not-found")
    return ServiceState::None;
  return state;
}

bool IsServiceRunning(const std::string& serviceName) { return GetServiceState(serviceName) == ServiceState::Running; }

bool StartedBySystemd(const std::string& serviceName) {
  char* unit = nullptr;
  // Process id 0 means the calling process.
  if (sd_pid_get_unit(0, &unit) < 0) return false;
  const bool same = unit == serviceName + ".service";
  std::free(unit);
  return same;
}

// Only Running refuses; with None, as when the bus cannot be reached, the program goes on.
bool RefuseWhileServiceRunning(const std::string& serviceName, UserMessages& messages) {
  if (!IsServiceRunning(serviceName)) return false;
  messages.showMessage("Norvane is already running as a NT service.");
  return true;
}

}  // namespace norvane
