#include "processing/spamd/spamd_connection.h"

#include <QFile>
#include <QLocalSocket>
#include <QSslSocket>
#include <QTcpSocket>

#include "processing/spamd/spamd_tls.h"

namespace norvane {

namespace {

// Qt's local-socket texts begin with the function's name, and call a missing socket an "Invalid name".
std::string LocalSocketReason(const QLocalSocket& socket) {
  switch (socket.error()) {
    case QLocalSocket::ConnectionRefusedError:
      return "Connection refused";
    case QLocalSocket::ServerNotFoundError:
      return "Socket not found";
    case QLocalSocket::SocketAccessError:
      return "Permission denied";
    default:
      break;
  }
  const QString text = socket.errorString();
  const qsizetype cut = text.startsWith(QLatin1String("QLocalSocket")) ? text.indexOf(QLatin1String(": ")) : -1;
  return (cut < 0 ? text : text.mid(cut + 2)).toStdString();
}

std::string Reason(const QIODevice& device) {
  if (const auto* local = qobject_cast<const QLocalSocket*>(&device)) return LocalSocketReason(*local);
  return device.errorString().toStdString();
}

}  // namespace

SpamdConnection::SpamdConnection(Events events, QObject* parent) : QObject(parent), events_(std::move(events)) {}

SpamdConnection::~SpamdConnection() { close(); }

template <typename Socket>
Socket* SpamdConnection::newSocket() {
  auto* socket = new Socket(this);
  device_ = socket;
  connect(socket, &Socket::connected, this, [this] {
    connected_ = true;
    if (!tlsTarget_.empty()) return;  // the handshake follows
    opened_ = true;
    events_.opened();
  });
  // A peer that hangs up during the TLS handshake may say no more than that.
  connect(socket, &Socket::disconnected, this, [this, socket] {
    if (opened_) {
      events_.ended({});
    } else {
      socketFailed(Reason(*socket));
    }
  });
  connect(socket, &Socket::errorOccurred, this, [this, socket] { socketFailed(Reason(*socket)); });
  connect(socket, &QIODevice::readyRead, this, [this] {
    if (opened_) events_.readable();
  });
  connect(socket, &QIODevice::bytesWritten, this, [this] {
    if (opened_) events_.writable();
  });
  return socket;
}

void SpamdConnection::open(const SpamdHost& host, const SpamdTlsFiles& tls) {
  name_ = host.name;
  // Signals are wired before connecting: a local socket reports its outcome inside connectToServer.
  if (!host.socketPath.empty()) {
    newSocket<QLocalSocket>()->connectToServer(QFile::decodeName(host.socketPath.c_str()));
  } else if (!host.tls) {
    newSocket<QTcpSocket>()->connectToHost(QString::fromStdString(host.address), host.port);
  } else {
    tlsTarget_ = host.address + ":" + std::to_string(host.port);
    const SpamdTlsSetup setup = ReadSpamdTls(tls);
    if (!setup.problem.empty()) {
      events_.failed("TLS to " + tlsTarget_ + ": " + setup.problem + ".");
      return;
    }
    auto* socket = newSocket<QSslSocket>();
    socket->setSslConfiguration(setup.configuration);
    connect(socket, &QSslSocket::encrypted, this, [this] {
      opened_ = true;
      events_.opened();
    });
    // The name as written is the one the certificate must carry.
    socket->connectToHostEncrypted(QString::fromStdString(host.address), host.port);
  }
}

void SpamdConnection::socketFailed(const std::string& reason) {
  const bool tlsFault = !tlsTarget_.empty() && connected_;
  const std::string text = tlsFault ? "TLS to " + tlsTarget_ + ": " + reason + "."
                                    : "Spamd connection to " + name_ + " failed: " + reason + ".";
  if (!opened_) {
    events_.failed(text);
    return;
  }
  // A closing peer is the end of the answer; a TLS fault after the handshake (a client
  // certificate refused) is the reason there is none.
  const auto* ssl = qobject_cast<const QSslSocket*>(device_.data());
  const bool broken = ssl && (ssl->error() == QAbstractSocket::SslHandshakeFailedError ||
                              ssl->error() == QAbstractSocket::SslInternalError ||
                              ssl->error() == QAbstractSocket::SslInvalidUserDataError);
  events_.ended(broken ? text : std::string());
}

void SpamdConnection::close() {
  if (!device_) return;
  QIODevice* device = device_.data();
  device_ = nullptr;
  device->disconnect(this);
  if (auto* tcp = qobject_cast<QAbstractSocket*>(device)) {
    tcp->abort();
  } else if (auto* local = qobject_cast<QLocalSocket*>(device)) {
    local->abort();
  }
  device->deleteLater();
}

}  // namespace norvane
