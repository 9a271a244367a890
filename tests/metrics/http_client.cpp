/*
 * Loopback client that gathers whatever the server sends into one buffer until the connection
 * closes.
 */
#include "http_client.h"

#include <QHostAddress>

#include "testsupport/wait_for.h"

namespace norvane::test {

HttpClient::HttpClient(quint16 port) : socket_(std::make_unique<QTcpSocket>()) {
  QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] { received_ += socket_->readAll(); });
  socket_->connectToHost(QHostAddress::LocalHost, port);
}

void HttpClient::send(const QByteArray& bytes) {
  // Bytes sent while still connecting are buffered by the socket, so Exchange can send at once.
  if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->write(bytes);
}

const QByteArray& HttpClient::received() {
  received_ += socket_->readAll();
  return received_;
}

QByteArray Exchange(quint16 port, const QByteArray& request) {
  HttpClient client(port);
  client.send(request);
  // After a timeout, whatever has arrived is returned.
  WaitFor([&] { return client.closed(); }, std::chrono::seconds(10));
  return client.received();
}

}  // namespace norvane::test
