#pragma once

#include <QObject>
#include <chrono>

#include "processing/loop/engine.h"

namespace norvane {

// Ends an engine's work the way a stop signal asks. The first request stops the monitor and lets
// the scans in hand finish, each bounded by ScanTimeout; a second request, or the first when
// ScanTimeout is 0, ends them at once and leaves their messages untouched. stopped() is emitted
// once, when nothing is in hand any more (inside request() when nothing was). Main thread.
class EngineStop final : public QObject {
  Q_OBJECT

 public:
  explicit EngineStop(Engine& engine, QObject* parent = nullptr);

  void request();
  bool requested() const { return requests_ > 0; }
  // The longest a first request may wait for the scans in hand: a message still waited for
  // when it comes may start its scan at the end of the held-file wait.
  std::chrono::milliseconds longestWait() const;

 signals:
  void stopped();

 private:
  void stoppedOnceIdle();

  Engine& engine_;
  int requests_ = 0;
  bool stopped_ = false;
};

}  // namespace norvane
