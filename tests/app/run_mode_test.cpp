/*
 * Checks how the command line, a start by systemd and the presence of a display together decide
 * the run mode, and how a service name is made from a display name. One table of cases goes
 * through DecideRunMode in a loop, and two short tests cover the program's own path and blanks in
 * a name. The tests share no state, so a new case is just another row.
 */
#include "app/run_mode.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

struct SwitchCase {
  QStringList arguments;  // after the program
  bool startedBySystemd;
  bool haveDisplay;
  RunMode mode;
  bool silent;
};

TEST(RunMode, FollowsTheSwitchesAndHowTheProcessStarted) {
  // Install wins over uninstall in either order, and a switch wins over the start by systemd:
  // "-SILENT", "-Install" with startedBySystemd set still gives Install.
  const SwitchCase cases[] = {
      {{}, false, true, RunMode::Desktop, false},
      {{}, false, false, RunMode::Console, false},
      {{}, true, false, RunMode::ServiceRun, false},
      {{"--console"}, false, true, RunMode::Console, false},
      {{"/CONSOLE", "-install"}, false, true, RunMode::Install, false},
      {{"-INSTALL"}, false, true, RunMode::Install, false},
      {{"/install"}, false, true, RunMode::Install, false},
      {{"/Install"}, false, true, RunMode::Install, false},
      {{"--install"}, false, true, RunMode::Install, false},
      {{"--INSTALL"}, false, true, RunMode::Install, false},
      {{"/install", "/uninstall"}, false, true, RunMode::Install, false},
      {{"/uninstall", "-install"}, false, true, RunMode::Install, false},
      {{"-uninstall"}, false, true, RunMode::Uninstall, false},
      {{"--uninstall", "--silent"}, false, true, RunMode::Uninstall, true},
      {{"/silent", "/install"}, false, true, RunMode::Install, true},
      {{"-SILENT", "-Install"}, true, false, RunMode::Install, true},
      // The backslash selects service mode but is no install switch.
      {{"\\install"}, false, true, RunMode::ServiceRun, false},
      {{"\\uninstall"}, false, false, RunMode::ServiceRun, false},
      {{"\\install", "/install"}, false, true, RunMode::Install, false},
      // Not switches: ignored.
      {{"install"}, false, true, RunMode::Desktop, false},
      {{"-installer"}, false, true, RunMode::Desktop, false},
      {{"---install"}, false, true, RunMode::Desktop, false},
      {{"--\\install"}, false, true, RunMode::Desktop, false},
      {{"+install", "-", "", "/silent"}, false, true, RunMode::Desktop, true},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const RunDecision decision =
        DecideRunMode(QStringList{"/usr/bin/norvane"} + c.arguments, c.startedBySystemd, c.haveDisplay);
    EXPECT_EQ(decision.Mode, c.mode);
    EXPECT_EQ(decision.Silent, c.silent);
    // The table needs no column for this: ServiceMode() is expected to hold for ServiceRun,
    // Install and Uninstall alike.
    EXPECT_EQ(decision.ServiceMode(), c.mode != RunMode::Desktop && c.mode != RunMode::Console);
  }
}

TEST(RunMode, TheProgramItselfIsNoSwitch) {
  // The first entry stands for the program, so the text that means Install as an argument leaves
  // the mode at Desktop here.
  EXPECT_EQ(DecideRunMode({"/install"}, false, true).Mode, RunMode::Desktop);
}

TEST(RunMode, TheServiceNameHasNoBlanks) {
  const ServiceIdentity plain = MakeServiceIdentity("Norvane");
  EXPECT_EQ(plain.ServiceDisplayName, "Norvane");
  EXPECT_EQ(plain.ServiceName, "Norvane");
  const ServiceIdentity blanks = MakeServiceIdentity("Norvane Mail Filter");
  EXPECT_EQ(blanks.ServiceDisplayName, "Norvane Mail Filter");
  // Blanks become underscores in the service name, while the display name keeps them.
  EXPECT_EQ(blanks.ServiceName, "Norvane_Mail_Filter");
}

}  // namespace
}  // namespace norvane
