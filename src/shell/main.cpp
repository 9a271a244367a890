#include <QCoreApplication>
#include <cstdio>

#include "tools/tools.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  std::printf("Norvane %s\n", norvane::GetVersionText().c_str());
  return 0;
}
