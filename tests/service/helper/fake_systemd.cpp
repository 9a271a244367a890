// Stands in for systemd's manager on a private bus: answers LoadUnit and the unit
// properties LoadState and ActiveState. Arguments: the bus address, then units as
// "name=LoadState:ActiveState". Prints "ready" once it owns its name.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

struct Unit {
  std::string loadState;
  std::string activeState;
};

// Keyed by object path, because that is what a property request carries. A map does not move its
// entries on insertion, so the pointer FindUnit hands out stays good when LoadUnit adds a unit.
std::map<std::string, Unit> g_unitsByPath;

// An object path allows few characters, so the name is escaped: "Norvane.service" ends up as
// "Norvane_2eservice". sd-bus allocates the result, which is freed once copied.
std::string UnitPath(const char* name) {
  char* path = nullptr;
  sd_bus_path_encode("/org/freedesktop/systemd1/unit", name, &path);
  std::string text(path);
  std::free(path);
  return text;
}

int LoadUnit(sd_bus_message* message, void*, sd_bus_error*) {
  const char* name = nullptr;
  if (int r = sd_bus_message_read(message, "s", &name); r < 0) return r;
  const std::string path = UnitPath(name);
  // try_emplace keeps the states given on the command line. An unknown name gets an entry as well,
  // so LoadUnit succeeds and the caller learns from LoadState that the unit is not found.
  g_unitsByPath.try_emplace(path, Unit{"not-found", "inactive"});
  return sd_bus_reply_method_return(message, "o", path.c_str());
}

// Returning 0 tells sd-bus that no object has this path. After 1, the pointer stored in found
// reaches the property getters as their unit argument.
int FindUnit(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*) {
  const auto unit = g_unitsByPath.find(path);
  if (unit == g_unitsByPath.end()) return 0;
  *found = &unit->second;
  return 1;
}

int GetLoadState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* unit, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<Unit*>(unit)->loadState.c_str());
}

int GetActiveState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* unit, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<Unit*>(unit)->activeState.c_str());
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("LoadUnit", "s", "o", LoadUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kUnit[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LoadState", "s", GetLoadState, 0, 0),
    SD_BUS_PROPERTY("ActiveState", "s", GetActiveState, 0, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (int i = 2; i < argc; ++i) {
    const std::string unitArgument = argv[i];
    // For "a.service=loaded:active", equals is 9 and colon is 16, so the load state is the 6
    // characters from 10 and the active state starts at 17.
    const size_t equals = unitArgument.find('='), colon = unitArgument.find(':');
    g_unitsByPath[UnitPath(unitArgument.substr(0, equals).c_str())] =
        Unit{unitArgument.substr(equals + 1, colon - equals - 1), unitArgument.substr(colon + 1)};
  }

  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0)
    return 1;
  // The objects are registered before the name is requested, so a client that sees the name can
  // already call them.
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", kManager,
                               nullptr) < 0 ||
      sd_bus_add_fallback_vtable(bus, nullptr, "/org/freedesktop/systemd1/unit", "org.freedesktop.systemd1.Unit", kUnit,
                                 FindUnit, nullptr) < 0 ||
      sd_bus_request_name(bus, "org.freedesktop.systemd1", 0) < 0)
    return 1;
  std::puts("ready");
  // Output to a pipe is buffered, and the starter waits for this line.
  std::fflush(stdout);

  for (;;) {
    // A positive result means more may be pending, so only 0 leads to a wait, which has no time
    // limit.
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) break;
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
