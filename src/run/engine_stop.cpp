/*
 * Counts stop requests and turns the engine's first idle moment into the one stopped() signal,
 * looking for it after each request and after each finished pass.
 */
#include "run/engine_stop.h"

namespace norvane {

EngineStop::EngineStop(Engine& engine, QObject* parent) : QObject(parent), engine_(engine) {
  connect(&engine_, &Engine::passFinished, this, [this] {
    if (requested()) stoppedOnceIdle();
  });
}

void EngineStop::request() {
  if (engine_.monitorActive()) engine_.StopMonitor();
  // With ScanTimeout 30 the first request only raises the count to 1; the second makes it 2 and
  // ends the scans.
  if (++requests_ > 1 || engine_.settings().ScanTimeout <= 0) engine_.EndScansNow();
  stoppedOnceIdle();
}

std::chrono::milliseconds EngineStop::longestWait() const {
  const int timeout = engine_.settings().ScanTimeout;
  if (timeout <= 0) return {};
  return SpamAssassinRun::kLongestHeldWait + std::chrono::seconds(timeout);
}

void EngineStop::stoppedOnceIdle() {
  if (stopped_ || engine_.busy()) return;
  stopped_ = true;
  emit stopped();
}

}  // namespace norvane
