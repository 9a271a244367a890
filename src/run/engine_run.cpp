/*
 * Couples an engine to callbacks that say what happens and keeps an optional metrics endpoint
 * beside it. Engine signals go straight to the voice, and startup failures of the watcher or the
 * endpoint become spoken errors. A reload changes the shared settings record in place, then moves
 * the endpoint if its address changed.
 */
#include "run/engine_run.h"

#include "metrics/metrics_endpoint.h"
#include "run/settings_reload.h"
#include "tools/norvane_error.h"

namespace norvane {

std::unique_ptr<MetricsEndpoint> ServeMetrics(const Engine& engine, const std::string& listen, const Say& error) {
  try {
    return StartMetrics(engine, listen);
  } catch (const NorvaneError& failure) {
    error(failure.what());
    return nullptr;
  }
}

EngineRun::EngineRun(RunSetup& setup, const Clock& clock, UserMessages& messages, RunVoice voice)
    : setup_(setup), voice_(std::move(voice)), engine_(setup.settings, setup.paths, clock, messages), stop_(engine_) {
  QObject::connect(&engine_, &Engine::processingError, &engine_, [this](const std::string& text) { voice_.error(text); });
  QObject::connect(&engine_, &Engine::warning, &engine_, [this](const std::string& text) { voice_.warning(text); });
  if (!setup.settingsWarning.empty()) voice_.warning(setup.settingsWarning);
}

EngineRun::~EngineRun() = default;

bool EngineRun::startMonitor() {
  try {
    engine_.StartMonitor();
  } catch (const NorvaneError& error) {
    voice_.error(error.what());
  }
  // Asked of the engine after a failed start too, so the result is its actual state.
  return engine_.monitorActive();
}

void EngineRun::startMetrics() { metrics_ = ServeMetrics(engine_, setup_.settings.MetricsListen, voice_.error); }

void EngineRun::reload() {
  if (stop_.requested()) return;
  // A copy, since ReloadSettings overwrites this record; a reference would always equal the new
  // address and the endpoint would never move.
  const std::string listenedOn = setup_.settings.MetricsListen;
  try {
    const std::string refused = ReloadSettings(engine_, setup_.settings, setup_.paths);
    if (!refused.empty()) return voice_.refused(refused);
    moveMetrics(listenedOn);
    voice_.reloaded("Settings reloaded. " + engine_.faces().statusLine);
  } catch (const NorvaneError& error) {
    // A watcher activation error comes after the new settings were taken, so the address may have
    // changed already.
    moveMetrics(listenedOn);
    voice_.error(error.what());
  }
}

void EngineRun::moveMetrics(const std::string& before) {
  MoveMetrics(engine_, metrics_, before, setup_.settings.MetricsListen, voice_.error);
}

std::string MoveMetrics(const Engine& engine, std::unique_ptr<MetricsEndpoint>& endpoint, const std::string& before,
                        const std::string& now, const Say& error) {
  if (now == before) return before;
  // Side by side first, so the old endpoint serves until the new one does; the same port on
  // another address needs the old one to let go first.
  try {
    // Assigned only once StartMetrics returns; when it raises, the old endpoint is still held for
    // the second attempt.
    endpoint = StartMetrics(engine, now);
    return now;
  } catch (const NorvaneError&) {
  }
  endpoint.reset();
  try {
    endpoint = StartMetrics(engine, now);
    return now;
  } catch (const NorvaneError& failure) {
    // Going back comes before the message, whose ending depends on whether that worked. If it
    // fails as well, ServeMetrics says its own error first.
    endpoint = ServeMetrics(engine, before, error);
    error(std::string(failure.what()) + (endpoint ? "; the metrics stay on " + before + "." : ""));
    return endpoint ? before : std::string();
  }
}

}  // namespace norvane
