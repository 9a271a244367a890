#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <functional>
#include <string>

#include "settings/listen_address.h"

class QTcpSocket;

namespace norvane {

// A small HTTP/1.1 server for one page: GET or HEAD /metrics answers the page; any other path
// is 404, any other method 405. A request can change nothing. A request head beyond
// kMaxRequestBytes is refused with 431; a connection open longer than the time limit, answered
// or not, is closed. Beyond kMaxConnections a new connection takes the place of the oldest one
// whose request is still unfinished (a slow client must not keep a scraper out), and is closed
// at once when every one has sent its request. Never waits: every step runs from the event
// loop. Main thread.
class MetricsServer final : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype kMaxRequestBytes = 8192;
  static constexpr qsizetype kMaxConnections = 16;

  explicit MetricsServer(std::function<std::string()> page, QObject* parent = nullptr);

  // Raises NorvaneError with the system's reason when the address cannot be listened on.
  void listen(const ListenAddress& address);
  quint16 port() const { return server_.serverPort(); }

  // For tests: a shorter limit than 5 s.
  void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

 private:
  void accept();
  bool makeRoom();
  void read(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const QByteArray& head);
  void reply(QTcpSocket* socket, const char* status, const std::string& body, bool withBody,
             const char* extraHeaders = "");
  void drop(QTcpSocket* socket);

  std::function<std::string()> page_;
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> reading_;  // connections whose request head is not complete yet
  QList<QTcpSocket*> open_;                 // oldest first
  std::chrono::milliseconds timeLimit_{5000};
};

}  // namespace norvane
