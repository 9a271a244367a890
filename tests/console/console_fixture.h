#pragma once

// The built program's console run on a home of its own, with a classifier script
// that finds nothing, driven as a process.

#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "testsupport/testsupport.h"

namespace norvane::test {

class ConsoleFixture : public ::testing::Test {
 protected:
  ConsoleFixture();
  ~ConsoleFixture() override;

  // norvane.ini watching watched (a path in the home); more lines in [settings] take
  // the place of the fixture's own.
  void writeIni(const std::string& watched, const std::string& more = "");
  // Starts norvane --console and waits for its monitor on watched.
  bool start(const std::string& watched);
  // Waits for text on standard error (all of it is kept in errors).
  bool errorsSay(const std::string& text);
  // Drops a message at name (in the home) and waits for its line on standard output.
  bool handled(const std::string& name);

  TempHome home;
  QProcess program;
  std::string errors;
  std::string printed;
};

}  // namespace norvane::test
