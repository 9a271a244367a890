#pragma once

#include <QByteArray>
#include <QTcpSocket>
#include <memory>

namespace norvane::test {

// A client on loopback that sends bytes and gathers the answer until the server closes.
class HttpClient {
 public:
  explicit HttpClient(quint16 port);
  void send(const QByteArray& bytes);
  bool connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }
  bool closed() const { return socket_->state() == QAbstractSocket::UnconnectedState; }
  const QByteArray& received();

 private:
  std::unique_ptr<QTcpSocket> socket_;
  QByteArray received_;
};

// Sends request and waits until the server closed the connection; the whole answer.
QByteArray Exchange(quint16 port, const QByteArray& request);

}  // namespace norvane::test
