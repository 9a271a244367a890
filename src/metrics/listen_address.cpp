/*
 * Splits a listen setting into address and port, taking a bare port to mean the loopback address;
 * whatever does not parse throws NorvaneError quoting the whole setting.
 */
#include "metrics/listen_address.h"

#include <QString>

#include "tools/norvane_error.h"

namespace norvane {

namespace {
[[noreturn]] void Refuse(const std::string& text) {
  throw NorvaneError("MetricsListen \"" + text + "\" is not a port, address:port or [address]:port");
}

quint16 PortOf(const QString& text, const std::string& whole) {
  bool valid = false;
  const uint port = text.toUInt(&valid);
  // Checked before the cast, which would turn 65536 into 0.
  if (!valid || port > 65535) Refuse(whole);  // 0: any free port, which the tests use
  return static_cast<quint16>(port);
}
}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  const QString value = QString::fromStdString(text).trimmed();
  // The last colon separates the port, since IPv6 addresses hold colons themselves: "[::1]:9100"
  // splits into "[::1]" and "9100".
  const qsizetype colon = value.lastIndexOf(u':');
  if (colon < 0) return {QHostAddress(QHostAddress::LocalHost), PortOf(value, text)};
  QString host = value.left(colon);
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  // Parses numeric addresses without a name lookup, so "localhost:9100" is refused, as is an empty
  // host.
  const QHostAddress address(host);
  if (address.isNull()) Refuse(text);
  return {address, PortOf(value.mid(colon + 1), text)};
}

}  // namespace norvane
