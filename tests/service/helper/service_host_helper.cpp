// A service run for the tests: the engine only says what it does on standard output.
// "fail-start" makes the engine's start fail; a line "stop" on standard input is the
// window's "Stop NT service".
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>

#include "service/service_host.h"
#include "tools/norvane_error.h"

namespace {

void Say(const char* text) {
  std::puts(text);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool failStart = argc > 1 && std::strcmp(argv[1], "fail-start") == 0;

  norvane::ServiceHost host(norvane::MakeServiceIdentity("Norvane"),
                            {[failStart] {
                               if (failStart) throw norvane::NorvaneError("Unable to read the settings");
                               Say("engine started");
                             },
                             [](const norvane::ServiceHost::Work::Stopped& stopped) {
                               Say("engine stopped");
                               stopped();
                             },
                             [] { return std::chrono::milliseconds(7000); }});
  QObject::connect(&host, &norvane::ServiceHost::finished, &app, &QCoreApplication::exit);

  QSocketNotifier window(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&window, &QSocketNotifier::activated, [&] {
    char line[64] = {};
    const ssize_t count = ::read(STDIN_FILENO, line, sizeof line - 1);
    if (count <= 0) window.setEnabled(false);
    if (count > 0 && std::strncmp(line, "stop", 4) == 0) host.requestStop();
  });

  host.run();
  return app.exec();
}
