#include <QCoreApplication>
#include <cstdio>

#include "settings/run_setup.h"
#include "shell/command_line.h"
#include "shell/console_run.h"
#include "tools/norvane_error.h"
#include "tools/tools.h"

using namespace norvane;

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (HasSwitch(arguments, QStringLiteral("help"))) {
    std::fputs(UsageText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (HasSwitch(arguments, QStringLiteral("version"))) {
    std::printf("Norvane %s\n", GetVersionText().c_str());
    return 0;
  }
  try {
    RunSetup setup;
    return RunConsole(setup);
  } catch (const NorvaneError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
