// Runs the single-instance guard with the name given as the first argument and says
// "first" or "second" on standard output; a first copy then says "show" for every
// request it gets, until it is killed.
#include <QCoreApplication>
#include <cstdio>

#include "desktop/single_instance.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  norvane::TKestOnlyOne guard;
  guard.SetUnique(argv[1]);
  if (!guard.CheckInstance()) {
    std::puts("second");
    return 1;
  }
  QObject::connect(&guard, &norvane::TKestOnlyOne::ShowRequested, [] {
    std::puts("show");
    std::fflush(stdout);
  });
  std::puts("first");
  std::fflush(stdout);
  return app.exec();
}
