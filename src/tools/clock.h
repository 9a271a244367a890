#pragma once

#include <QDateTime>

namespace norvane {

// The seam in front of the wall clock, so that tests can stand at midnight. Main thread.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

}  // namespace norvane
