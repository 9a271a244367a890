#pragma once

#include <functional>
#include <memory>
#include <string>

#include "processing/loop/engine.h"
#include "run/engine_stop.h"
#include "settings/run_setup.h"

namespace norvane {

class MetricsEndpoint;

using Say = std::function<void(const std::string& text)>;

// Where a run without a window says what happens.
struct RunVoice {
  Say error;     // a processing error; a watcher, metrics endpoint or reload that failed
  Say warning;   // the engine's warnings, and why the INI file was not read
  Say reloaded;  // "Settings reloaded. " and the status line
  Say refused;   // why a reload took nothing
};

// The metrics endpoint when listen names an address, else none; an address that cannot be
// listened on is said through error and the run goes on without. Main thread.
std::unique_ptr<MetricsEndpoint> ServeMetrics(const Engine& engine, const std::string& listen, const Say& error);

// Moves the endpoint from before to now (nothing when they are the same): one that cannot listen
// on now is said through error and the endpoint stays on before. Gives the address now served,
// empty for none. Main thread.
std::string MoveMetrics(const Engine& engine, std::unique_ptr<MetricsEndpoint>& endpoint, const std::string& before,
                        const std::string& now, const Say& error);

// What the console and the service runs put around the engine: the engine on the run's settings,
// its errors and warnings said through the voice, the stop a signal asks for, the reload SIGHUP
// asks for, and the metrics endpoint. Main thread; the constructor raises what Engine's raises.
class EngineRun {
 public:
  EngineRun(RunSetup& setup, const Clock& clock, UserMessages& messages, RunVoice voice);
  ~EngineRun();

  Engine& engine() { return engine_; }
  EngineStop& stop() { return stop_; }

  // Starts the watcher; a watcher that cannot be activated is said as an error. True when it watches.
  bool startMonitor();
  void startMetrics();
  // Reloads the settings (ReloadSettings) unless a stop was asked for, and says how that went. A
  // changed MetricsListen moves the endpoint; one that cannot be listened on is said as an error
  // and the old endpoint stays.
  void reload();

 private:
  void moveMetrics(const std::string& before);

  RunSetup& setup_;
  const RunVoice voice_;
  Engine engine_;
  EngineStop stop_;
  std::unique_ptr<MetricsEndpoint> metrics_;  // goes before the engine it reads
};

}  // namespace norvane
