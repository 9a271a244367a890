/*
 * Picks the kind of run from the command line and returns its exit code. Help and version come
 * first, before a Qt application or the home's lock exists, so they work without a display and
 * beside a running Norvane. The console run follows, and the desktop run is what remains.
 */
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "settings/run_setup.h"
#include "shell/command_line.h"
#include "shell/console_run.h"
#include "shell/desktop_run.h"
#include "shell/service_switches.h"
#include "tools/norvane_error.h"
#include "tools/tools.h"

using namespace norvane;

namespace {
QStringList ArgumentsOf(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

int ConsoleRun(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  try {
    // Built inside the try, so a home held by another run ends in a message and exit code 1.
    RunSetup setup;
    return RunConsole(setup);
  } catch (const NorvaneError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
}  // namespace

int main(int argc, char* argv[]) {
  const QStringList arguments = ArgumentsOf(argc, argv);
  if (HasSwitch(arguments, QStringLiteral("help"))) {
    std::fputs(UsageText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (HasSwitch(arguments, QStringLiteral("version"))) {
    std::printf("Norvane %s\n", GetVersionText().c_str());
    return 0;
  }
  if (HasSwitch(arguments, QStringLiteral("console"))) return ConsoleRun(argc, argv);
  // Tested before QApplication, which aborts the process when it finds no display.
  if (!HaveDisplay()) {
    std::fputs(
        "norvane: no display to show the window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); "
        "run \"norvane --console\" to work without a window.\n",
        stderr);
    return 1;
  }
  QApplication app(argc, argv);
  return RunDesktop();
}
