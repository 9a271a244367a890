/*
 * Ties the engine's metrics to the server through a page callback, so the text is rendered afresh
 * for each GET or HEAD of the page.
 */
#include "metrics/metrics_endpoint.h"

namespace norvane {

MetricsEndpoint::MetricsEndpoint(const Engine& engine, const std::string& listen)
    : metrics_(engine), server_([this] { return metrics_.render(); }) {
  server_.listen(ParseListenAddress(listen));
}

std::unique_ptr<MetricsEndpoint> StartMetrics(const Engine& engine, const std::string& listen) {
  if (listen.empty()) return nullptr;
  return std::make_unique<MetricsEndpoint>(engine, listen);
}

}  // namespace norvane
