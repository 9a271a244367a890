/*
 * Checks how the unit state held by systemd's manager is turned into a ServiceState, and when the
 * program refuses to start because of it. Tests with a PrivateBus describe units as
 * name=load:active text and skip when the bus reports a failure; others cover an unreachable bus
 * and a machine without systemd.
 */
#include "service/service_state.h"

#include <gtest/gtest.h>
#include <systemd/sd-daemon.h>

#include "private_bus.h"
#include "testsupport/testsupport.h"

namespace norvane {
namespace {

using test::PrivateBus;

struct StateCase {
  const char* unit;  // as the stand-in manager holds it; nullptr: not known to it
  ServiceState expected;
};

TEST(ServiceState, MapsTheUnitsActiveStateFromTheManager) {
  const StateCase cases[] = {
      {"Norvane.service=loaded:active", ServiceState::Running},
      {"Norvane.service=loaded:reloading", ServiceState::Running},
      {"Norvane.service=loaded:activating", ServiceState::StartPending},
      {"Norvane.service=loaded:deactivating", ServiceState::StopPending},
      {"Norvane.service=loaded:inactive", ServiceState::Stopped},
      {"Norvane.service=loaded:failed", ServiceState::Stopped},
      // Its file removed while it runs: still running.
      {"Norvane.service=not-found:active", ServiceState::Running},
      {"Norvane.service=loaded:maintenance", ServiceState::None},
      {nullptr, ServiceState::None},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.unit ? c.unit : "unknown unit");
    // Each case gets a new bus, so no unit is left from the one before; the null case passes an
    // empty list.
    PrivateBus bus(c.unit ? std::vector<std::string>{c.unit} : std::vector<std::string>{});
    if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
    EXPECT_EQ(GetServiceState("Norvane"), c.expected);
    // Only Running counts as running: an activating unit gives StartPending and so false.
    EXPECT_EQ(IsServiceRunning("Norvane"), c.expected == ServiceState::Running);
  }
}

TEST(ServiceState, IsNoneWhenSystemdCannotBeReached) {
  {
    // The inner block ends this bus before the address below is pointed at a socket that does not
    // exist.
    PrivateBus busWithoutManager({}, false);
    if (!busWithoutManager.failure().empty()) GTEST_SKIP() << busWithoutManager.failure();
    EXPECT_EQ(GetServiceState("Norvane"), ServiceState::None);
  }
  test::TempHome home;
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + home.file("no-bus").c_str());
  EXPECT_EQ(GetServiceState("Norvane"), ServiceState::None);
  EXPECT_FALSE(IsServiceRunning("Norvane"));
  // Environment changes last for the whole process, so the address is removed again for the tests
  // that follow.
  qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(ServiceState, TheRealSystemBusWithoutSystemdGivesNone) {
  // sd_booted gives 0 without systemd and a negative value on error; the test goes on in both
  // cases.
  if (sd_booted() > 0) GTEST_SKIP() << "systemd runs on this machine";
  EXPECT_EQ(GetServiceState("Norvane"), ServiceState::None);
  EXPECT_FALSE(IsServiceRunning("Norvane"));
}

TEST(ServiceState, RefusesToStartOnlyWhileTheServiceRuns) {
  for (const char* activeState : {"active", "activating", "inactive"}) {
    SCOPED_TRACE(activeState);
    PrivateBus bus({std::string("Norvane.service=loaded:") + activeState});
    if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
    test::RecordingMessages messages;
    // A service still activating does not block the start; only an active one does.
    const bool running = std::string(activeState) == "active";
    EXPECT_EQ(RefuseWhileServiceRunning("Norvane", messages), running);
    EXPECT_EQ(messages.messages, running ? std::vector<std::string>{"Norvane is already running as a NT service."}
                                         : std::vector<std::string>{});
  }
}

TEST(ServiceState, ATestProcessWasNotStartedBySystemdForTheService) { EXPECT_FALSE(StartedBySystemd("Norvane")); }

}  // namespace
}  // namespace norvane
