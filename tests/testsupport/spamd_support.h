#pragma once

// A real spamd started for a test, and a scripted stand-in server for the
// answers a real one never gives.

#include <sys/types.h>

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvane::test {

// True where spamd is installed (tests that need it skip otherwise).
bool HaveSpamd();

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
uint16_t FreeLocalPort();

// True while a TCP connection to 127.0.0.1:port is established (read from /proc/net/tcp).
bool HasEstablishedConnectionTo(uint16_t port);

// The live processes (not zombies) whose command line holds a word that begins with prefix, e.g.
// a daemon's "--socketpath=...".
std::vector<pid_t> ProcessesWithArgument(const std::string& prefix);
// The one of them whose parent is parent.
pid_t ChildWithArgument(pid_t parent, const std::string& prefix);
// The live processes (not zombies) of the process group.
std::vector<pid_t> ProcessesInGroup(pid_t group);

// spamd on 127.0.0.1 with a free port and on a Unix socket in a temporary directory,
// without DNS tests or per-user files, as "nobody" when started by root. The constructor
// waits (bounded) until it answers; error() says why it did not. The destructor ends
// spamd and its children.
class SpamdServer {
 public:
  // With TLS the TCP port speaks only TLS; the Unix socket stays plain.
  struct Tls {
    std::string certFile;
    std::string keyFile;
    std::string clientCaFile;  // set: a client certificate signed by it is required (--ssl-verify)
  };

  // virtualUsers: a directory holding <user>/user_prefs for each virtual user that has
  // preferences of its own (readable by nobody); empty: one configuration for all. options: more
  // of spamd's options (--allow-tell, --cf=...).
  explicit SpamdServer(const Tls* tls = nullptr, const std::string& virtualUsers = {},
                       const std::vector<std::string>& options = {});
  ~SpamdServer();
  SpamdServer(const SpamdServer&) = delete;
  SpamdServer& operator=(const SpamdServer&) = delete;

  const std::string& error() const { return error_; }  // empty when it answers
  uint16_t port() const { return port_; }
  std::string tcpHost() const;  // "127.0.0.1:<port>"
  std::string tlsHost(const std::string& name = "localhost") const;  // "ssl:<name>:<port>"
  std::string socketPath() const;
  // Freezes spamd and its children: connections are still accepted by the kernel, never answered.
  void suspend();
  // Kills spamd and its children at once, as a crash would.
  void kill();

 private:
  bool answersPing() const;
  void signalGroup(int signal);

  QTemporaryDir dir_;
  QProcess process_;
  uint16_t port_ = 0;
  std::string error_;
};

// A stand-in for spamd on 127.0.0.1: reads each whole PROCESS request (head and
// Content-length bytes), then writes answer(message) and closes. Without an answer
// function it keeps the connection open and silent.
class FakeSpamd {
 public:
  using Answer = std::function<std::string(const std::string& message)>;

  explicit FakeSpamd(Answer answer, uint16_t port = 0);
  bool listening() const { return server_.isListening(); }
  uint16_t port() const { return server_.serverPort(); }
  std::string host() const;  // "127.0.0.1:<port>"
  int connections() const { return connections_; }
  int closedByClient() const { return closedByClient_; }
  const std::string& lastRequestHead() const { return lastHead_; }

  // A well-formed answer carrying Judged(message).
  static std::string SpamAnswer(const std::string& message);
  // The message behind an "X-Spam-Flag: YES" header.
  static std::string Judged(const std::string& message);

 private:
  QTcpServer server_;
  Answer answer_;
  int connections_ = 0;
  int closedByClient_ = 0;
  std::string lastHead_;
};

}  // namespace norvane::test
