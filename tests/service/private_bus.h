#pragma once

// A private message bus for one test, with the stand-in for systemd's manager on it;
// while it lives, the system bus address points at it.

#include <QByteArray>
#include <QProcess>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace norvane::test {

class PrivateBus {
 public:
  // units: "name=LoadState:ActiveState". Without them, the bus has no manager at all.
  explicit PrivateBus(const std::vector<std::string>& units, bool withManager = true);
  ~PrivateBus();
  // Empty when the bus is up; else why it could not start (the test skips).
  const std::string& failure() const { return failure_; }

 private:
  TempHome dir_;
  QProcess daemon_;
  QProcess manager_;
  QByteArray savedAddress_;
  bool hadAddress_;
  std::string failure_;
};

}  // namespace norvane::test
