/*
 * Finds processes through /proc, runs a real spamd for the life of an object, and plays a scripted
 * one inside the test's own event loop. SpamdServer puts its process in a group of its own and
 * polls until both the TCP port and the Unix socket respond; later signals go to that same group.
 * FakeSpamd works in Qt signal handlers, so events must be processed while a client talks to it.
 */
#include "testsupport/spamd_support.h"

#include <signal.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QTcpSocket>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <sstream>

#include "testsupport/testsupport.h"

namespace norvane::test {

namespace {

// The live processes that pass the test.
std::vector<pid_t> LiveProcesses(const std::function<bool(const std::string& pid)>& passes) {
  std::vector<pid_t> found;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // Processes have numeric names in /proc; entries such as "sys" fail the conversion and are
    // skipped.
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (number && ProcessAlive(entry.toStdString()) && passes(entry.toStdString())) found.push_back(pid);
  }
  return found;
}

// The parent and the process group, from /proc/<pid>/stat; zeros when it is gone.
std::pair<pid_t, pid_t> ParentAndGroup(const std::string& pid) {
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  // The command name stands in parentheses and may itself hold spaces or ')', so the fields are
  // read from after the last one. "12 (a) b) S 1 12" gives state S, parent 1 and group 12.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {0, 0};
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  pid_t ppid = 0;
  pid_t group = 0;
  fields >> state >> ppid >> group;
  return {ppid, group};
}

}  // namespace

std::vector<pid_t> ProcessesWithArgument(const std::string& prefix) {
  return LiveProcesses([&](const std::string& pid) {
    std::istringstream words(ReadFile("/proc/" + pid + "/cmdline"));
    // The arguments in cmdline are separated by NUL bytes, so an argument with spaces stays one
    // word.
    for (std::string word; std::getline(words, word, '\0');)
      if (word.starts_with(prefix)) return true;
    return false;
  });
}

pid_t ChildWithArgument(pid_t parent, const std::string& prefix) {
  for (const pid_t pid : ProcessesWithArgument(prefix))
    if (ParentAndGroup(std::to_string(pid)).first == parent) return pid;
  // Zero means no such child; of several, the first one listed is returned.
  return 0;
}

std::vector<pid_t> ProcessesInGroup(pid_t group) {
  return LiveProcesses([&](const std::string& pid) { return ParentAndGroup(pid).second == group; });
}


namespace {

constexpr const char* kSpamd = "/usr/sbin/spamd";

}  // namespace

bool HaveSpamd() { return FileExists(kSpamd); }

uint16_t FreeLocalPort() {
  // Port 0 makes the kernel pick one. The probe closes on return, so the number is not reserved
  // for the caller.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

bool HasEstablishedConnectionTo(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // The remote column holds address and port in hex, and state 01 means established: a remote
    // port of 030F is 783. The client's end is what matches, as the server's end has the port in
    // its local column.
    const size_t colon = remote.find(':');
    if (colon != std::string::npos && state == "01" && std::stoul(remote.substr(colon + 1), nullptr, 16) == port) {
      return true;
    }
  }
  return false;
}

SpamdServer::SpamdServer(const Tls* tls, const std::string& virtualUsers, const std::vector<std::string>& options) {
  port_ = FreeLocalPort();
  QStringList args{QString(tls ? "--listen=ssl:127.0.0.1:%1" : "--listen=127.0.0.1:%1").arg(port_),
                   "--listen=" + QString::fromStdString(socketPath()),
                   "--nouser-config",
                   "--local",
                   "--syslog=stderr",
                   "--max-children=2",
                   "--min-children=1",
                   "--helper-home-dir=" + dir_.path()};
  // The %u is passed on literally; spamd puts the user's name there.
  if (!virtualUsers.empty()) args << "--virtual-config-dir=" + QString::fromStdString(virtualUsers) + "/%u";
  if (::geteuid() == 0) args << "--username=nobody";  // spamd refuses to serve as root
  if (tls) {
    args << "--server-cert=" + QString::fromStdString(tls->certFile)
         << "--server-key=" + QString::fromStdString(tls->keyFile);
    if (!tls->clientCaFile.empty()) args << "--ssl-verify" << "--ssl-ca-file=" + QString::fromStdString(tls->clientCaFile);
  }
  for (const std::string& option : options) args << QString::fromStdString(option);
  // Kept in a file so that the error below can quote it.
  process_.setStandardErrorFile(dir_.filePath("spamd.log"));
  // Its own process group, so that suspend() and kill() reach the children too.
  process_.setChildProcessModifier([] { ::setpgid(0, 0); });
  process_.start(kSpamd, args);
  if (!process_.waitForStarted(10000)) {
    error_ = "spamd did not start: " + process_.errorString().toStdString();
    return;
  }
  // The deadline is looked at only after a failed try, so the wait can run over by the length of
  // one try.
  const QDeadlineTimer deadline(60000);
  while (!answersPing()) {
    // The pause between tries doubles as the watch for an early exit.
    if (process_.waitForFinished(200) || deadline.hasExpired()) {
      error_ = "spamd did not answer; its log: " + ReadFile(dir_.filePath("spamd.log").toStdString());
      return;
    }
  }
}

SpamdServer::~SpamdServer() {
  if (process_.state() == QProcess::NotRunning) return;
  // SIGTERM lets spamd end in order. A group frozen by suspend() does not act on it, so after ten
  // seconds SIGKILL follows, which ends stopped processes too.
  signalGroup(SIGTERM);
  if (!process_.waitForFinished(10000)) kill();
}

std::string SpamdServer::tcpHost() const { return "127.0.0.1:" + std::to_string(port_); }

std::string SpamdServer::tlsHost(const std::string& name) const { return "ssl:" + name + ":" + std::to_string(port_); }

std::string SpamdServer::socketPath() const { return dir_.filePath("spamd.sock").toStdString(); }

void SpamdServer::suspend() { signalGroup(SIGSTOP); }

void SpamdServer::kill() {
  signalGroup(SIGKILL);
  process_.waitForFinished(10000);
}

void SpamdServer::signalGroup(int signal) {
  // The child leads its group, so its negated pid addresses the whole group. Without a running
  // process the pid is 0, and kill(0) would signal the test's own group.
  if (process_.processId() > 0) ::kill(-static_cast<pid_t>(process_.processId()), signal);
}

// Over the Unix socket, which is plain also when the TCP port speaks TLS.
bool SpamdServer::answersPing() const {
  // A bare connect shows that the TCP port listens as well; nothing is sent over it.
  QTcpSocket tcp;
  tcp.connectToHost(QHostAddress::LocalHost, port_);
  if (!tcp.waitForConnected(1000)) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath()));
  if (!socket.waitForConnected(1000)) return false;
  socket.write("PING SPAMC/1.5\r\n\r\n");
  QByteArray reply;
  while (!reply.contains('\n') && socket.waitForReadyRead(5000)) reply += socket.readAll();
  return reply.contains("PONG");
}

FakeSpamd::FakeSpamd(Answer answer, uint16_t port) : answer_(std::move(answer)) {
  // Port 0 takes a free one, which port() then reports.
  server_.listen(QHostAddress::LocalHost, port);
  QObject::connect(&server_, &QTcpServer::newConnection, [this] {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      ++connections_;
      // The request so far, and where its message starts and how long it is once the head is in.
      struct Request {
        std::string bytes;
        size_t bodyAt = std::string::npos;
        size_t length = 0;
      };
      // A request may arrive in pieces, each with its own readyRead, so its state is shared
      // between calls and lives as long as the socket's handlers.
      auto request = std::make_shared<Request>();
      // Set once an answer is on its way, so that the disconnected handler can tell this side's
      // close from the client's.
      auto closing = std::make_shared<bool>(false);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, closing] {
        request->bytes.append(socket->readAll().toStdString());
        if (request->bodyAt == std::string::npos) {
          const size_t headEnd = request->bytes.find("\r\n\r\n");
          const size_t lengthAt = request->bytes.find("Content-length: ");
          if (headEnd == std::string::npos || lengthAt == std::string::npos) return;
          // The 4 skips the blank line and the 16 below skips "Content-length: ". With the blank
          // line found at 40 and a length of 100, the message starts at 44 and the request is
          // whole at 144 bytes.
          request->bodyAt = headEnd + 4;
          request->length = std::stoul(request->bytes.substr(lengthAt + 16));
        }
        if (*closing || request->bytes.size() < request->bodyAt + request->length) return;
        lastHead_ = request->bytes.substr(0, request->bodyAt);
        // closing stays false here, so a client that gives up on the silent server is counted in
        // closedByClient_.
        if (!answer_) return;
        *closing = true;
        socket->write(QByteArray::fromStdString(answer_(request->bytes.substr(request->bodyAt, request->length))));
        // Qt sends what is still buffered before it closes the connection.
        socket->disconnectFromHost();
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, closing] {
        if (!*closing) ++closedByClient_;
        // Deletion is deferred because the socket is still emitting this signal.
        socket->deleteLater();
      });
    }
  });
}

std::string FakeSpamd::host() const { return "127.0.0.1:" + std::to_string(port()); }

std::string FakeSpamd::Judged(const std::string& message) {
  return "X-Spam-Flag: YES\r\nX-Spam-Status: Yes, score=1000.0 required=5.0\r\n" + message;
}

std::string FakeSpamd::SpamAnswer(const std::string& message) {
  const std::string judged = Judged(message);
  // The length covers the headers Judged() adds, 65 bytes, so a message of 10 bytes is announced
  // as 75.
  return "SPAMD/1.1 0 EX_OK\r\nContent-length: " + std::to_string(judged.size()) + "\r\n\r\n" + judged;
}

}  // namespace norvane::test
