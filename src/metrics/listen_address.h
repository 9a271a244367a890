#pragma once

#include <QHostAddress>
#include <string>

namespace norvane {

struct ListenAddress {
  QHostAddress host;
  quint16 port = 0;
};

// MetricsListen: "port" (loopback), "address:port" or "[v6 address]:port". Only an address
// written out listens beyond loopback. Raises NorvaneError naming the key when the text is not
// one of these. Any thread.
ListenAddress ParseListenAddress(const std::string& text);

}  // namespace norvane
