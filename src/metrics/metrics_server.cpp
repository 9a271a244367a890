/*
 * Takes a connection from accept through read, answer and reply to drop, each step run by a signal
 * or timer on the event loop. A socket stays in open_ until it is dropped, but in reading_ only
 * until its head is complete or refused, so an open socket missing from reading_ has already had
 * its answer. The time limit and makeRoom end a connection early with abort followed by drop.
 */
#include "metrics/metrics_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "metrics/metrics_request.h"
#include "tools/norvane_error.h"

namespace norvane {

MetricsServer::MetricsServer(std::function<std::string()> page, QObject* parent)
    : QObject(parent), page_(std::move(page)) {
  connect(&server_, &QTcpServer::newConnection, this, &MetricsServer::accept);
}

void MetricsServer::listen(const ListenAddress& address) {
  if (!server_.listen(address.host, address.port))
    throw NorvaneError("Unable to serve metrics on " + address.host.toString().toStdString() + ":" +
                       std::to_string(address.port) + ": " + server_.errorString().toStdString());
}

void MetricsServer::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    // With 16 open, a 17th gets in only if makeRoom closes an unanswered one. A refused socket is
    // not yet in open_, where drop would ignore it, so it is deleted directly.
    if (open_.size() >= kMaxConnections && !makeRoom()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    open_.append(socket);
    reading_.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    // Whatever the client does, the connection ends by then.
    QTimer::singleShot(timeLimit_, socket, [this, socket] {
      socket->abort();
      drop(socket);
    });
  }
}

bool MetricsServer::makeRoom() {
  const auto oldest = std::find_if(open_.begin(), open_.end(), [this](QTcpSocket* s) { return reading_.contains(s); });
  if (oldest == open_.end()) return false;
  // The pointer is copied out first: abort can emit disconnected and so run drop, which changes
  // open_ and invalidates the iterator.
  QTcpSocket* slow = *oldest;
  slow->abort();
  drop(slow);
  return true;
}

void MetricsServer::read(QTcpSocket* socket) {
  const auto found = reading_.find(socket);
  if (found == reading_.end()) {
    socket->skip(socket->bytesAvailable());  // answered: what follows is not read
    return;
  }
  QByteArray& head = found.value();
  // Reads at most one byte past the limit, enough to tell that it was exceeded: with 8000 bytes
  // held, up to 193 more are taken.
  head += socket->read(kMaxRequestBytes + 1 - head.size());
  if (std::optional<QByteArray> complete = CompleteRequestHead(head)) {
    // Removing the entry marks the connection as answered, so later input is skipped. It also
    // destroys what head refers to; complete is a separate value and stays usable.
    reading_.erase(found);
    return answer(socket, *complete);
  }
  if (head.size() > kMaxRequestBytes) {
    reading_.erase(found);
    reply(socket, "431 Request Header Fields Too Large", "Request head too large.\n", true);
  }
}

void MetricsServer::answer(QTcpSocket* socket, const QByteArray& head) {
  const MetricsRequest request = ReadMetricsRequest(head);
  switch (request.kind) {
    case MetricsRequest::Kind::BadRequest:
      return reply(socket, "400 Bad Request", "Bad request.\n", true);
    case MetricsRequest::Kind::WrongMethod:
      return reply(socket, "405 Method Not Allowed", "Only GET and HEAD.\n", true, "Allow: GET, HEAD\r\n");
    case MetricsRequest::Kind::NotFound:
      return reply(socket, "404 Not Found", "Only /metrics is here.\n", request.withBody);
    case MetricsRequest::Kind::Page:
      return reply(socket, "200 OK", page_(), request.withBody);
  }
}

void MetricsServer::reply(QTcpSocket* socket, const char* status, const std::string& body, bool withBody,
                          const char* extraHeaders) {
  std::string response = std::string("HTTP/1.1 ") + status +
                         "\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
  // HEAD still gets the Content-Length of the body it leaves out.
  if (withBody) response += body;
  socket->write(response.data(), static_cast<qint64>(response.size()));
  socket->disconnectFromHost();  // once the answer is written
}

void MetricsServer::drop(QTcpSocket* socket) {
  // Runs twice for one socket when abort emits disconnected before the caller's own drop; the
  // second call finds nothing to remove and stops here.
  if (!open_.removeOne(socket)) return;
  reading_.remove(socket);
  socket->deleteLater();
}

}  // namespace norvane
