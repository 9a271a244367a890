#pragma once

#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "settings/spamd_host_list.h"
#include "settings/spamd_tls_files.h"

namespace norvane {

// The byte stream to one spamd host, a Unix socket, TCP or TLS over TCP, so that each kind
// carries the same protocol. Main thread; every event comes from the event loop, but a failure
// to open may come inside open(). After close() no event comes.
class SpamdConnection final : public QObject {
 public:
  struct Events {
    std::function<void()> opened;                    // ready for the request; for TLS the server has proved its name
    std::function<void(const std::string&)> failed;  // before opened: the scan's failure text
    // After opened: the stream ended; tlsFault is the failure text when TLS broke it, else empty.
    std::function<void(const std::string& tlsFault)> ended;
    std::function<void()> readable;
    std::function<void()> writable;
  };

  SpamdConnection(Events events, QObject* parent);
  ~SpamdConnection() override;

  void open(const SpamdHost& host, const SpamdTlsFiles& tls);
  QIODevice* device() const { return device_; }
  void close();

 private:
  template <typename Socket>
  Socket* newSocket();
  void socketFailed(const std::string& reason);

  Events events_;
  QPointer<QIODevice> device_;
  std::string name_;        // the item as written
  std::string tlsTarget_;   // "host:port" of an ssl: host; empty for the others
  bool connected_ = false;  // the stream is up (for TLS: before the handshake)
  bool opened_ = false;
};

}  // namespace norvane
