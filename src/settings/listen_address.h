#pragma once

// The grammar of the MetricsListen setting, shared by the settings check and the metrics server.

#include <QHostAddress>
#include <optional>
#include <string>

namespace norvane {

struct ListenAddress {
  QHostAddress host;
  quint16 port = 0;
};

// MetricsListen: "port" (loopback), "address:port" or "[v6 address]:port". Only an address
// written out listens beyond loopback. Nothing when the text is not one of these. Any thread.
std::optional<ListenAddress> ReadListenAddress(const std::string& text);

// ReadListenAddress, raising NorvaneError naming the key when the text is not an address. Any thread.
ListenAddress ParseListenAddress(const std::string& text);

}  // namespace norvane
