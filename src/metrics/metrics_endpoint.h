#pragma once

#include <memory>
#include <string>

#include "metrics/engine_metrics.h"
#include "metrics/metrics_server.h"

namespace norvane {

// The /metrics endpoint of a run: the engine's metrics served on the MetricsListen address.
// Main thread.
class MetricsEndpoint {
 public:
  // Raises NorvaneError when the address is not one or cannot be listened on.
  MetricsEndpoint(const Engine& engine, const std::string& listen);
  MetricsServer& server() { return server_; }

 private:
  EngineMetrics metrics_;
  MetricsServer server_;
};

// The endpoint when listen names an address; none when it is empty. Raises as above.
std::unique_ptr<MetricsEndpoint> StartMetrics(const Engine& engine, const std::string& listen);

}  // namespace norvane
