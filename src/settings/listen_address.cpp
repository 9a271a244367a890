/*
 * Splits the text at its last colon: the host comes before it, the port after it, and without a
 * colon the host stays loopback. The optional-returning reader does all the parsing. The raising
 * one only turns its empty result into an error.
 */
#include "settings/listen_address.h"

#include <QString>

#include "tools/norvane_error.h"

namespace norvane {

namespace {
std::optional<quint16> PortOf(const QString& text) {
  bool valid = false;
  const uint port = text.toUInt(&valid);
  if (!valid || port > 65535) return std::nullopt;  // 0: any free port, which the tests use
  return static_cast<quint16>(port);
}
}  // namespace

std::optional<ListenAddress> ReadListenAddress(const std::string& text) {
  const QString value = QString::fromStdString(text).trimmed();
  // An IPv6 address has colons of its own: "[::1]:9100" gives "[::1]" and "9100". ":9100" has an
  // empty host, which makes a null address and is refused.
  const qsizetype colon = value.lastIndexOf(u':');
  QHostAddress address(QHostAddress::LocalHost);
  if (colon >= 0) {
    QString host = value.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    address = QHostAddress(host);
    if (address.isNull()) return std::nullopt;
  }
  const std::optional<quint16> port = PortOf(colon < 0 ? value : value.mid(colon + 1));
  if (!port) return std::nullopt;
  return ListenAddress{address, *port};
}

ListenAddress ParseListenAddress(const std::string& text) {
  if (const std::optional<ListenAddress> address = ReadListenAddress(text)) return *address;
  throw NorvaneError("MetricsListen \"" + text + "\" is not a port, address:port or [address]:port");
}

}  // namespace norvane
