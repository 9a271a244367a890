/*
 * Carries one message to spamd and writes the judged message to the output file, driven by socket
 * signals and one timer. begin() opens the output and starts the time limit, then tryHost()
 * connects to one host at a time; sendMore() feeds the request while readAnswer() passes what
 * arrives through the reader. A host's failure goes through hostFailed(), which moves on to the
 * next host, while local file errors, a timeout and stop() end the scan directly. Outcomes leave
 * through finish(), which closes everything before it calls back.
 */
#include "processing/spamd/spamd_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/whole_file.h"

namespace norvane {

namespace {

constexpr size_t kChunk = 64 * 1024;
// Keep the socket's send buffer short: large messages are read as the socket drains.
constexpr qint64 kHighWater = 4 * static_cast<qint64>(kChunk);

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
  // The search is for a colon with a blank, so the double colon in "QLocalSocket::connectToServer:
  // reason" is passed over and "reason" remains.
  const qsizetype cut = text.startsWith(QLatin1String("QLocalSocket")) ? text.indexOf(QLatin1String(": ")) : -1;
  return (cut < 0 ? text : text.mid(cut + 2)).toStdString();
}

std::string TcpSocketReason(const QTcpSocket& socket) { return socket.errorString().toStdString(); }

}  // namespace

SpamdScan::SpamdScan(Setup setup, UniqueFd message, std::string outputPath, SpamdHostRotation& rotation,
                     const DebugLog& debug, Finished finished, Classifier::Done done)
    : setup_(std::move(setup)),
      message_(std::move(message)),
      outputPath_(std::move(outputPath)),
      rotation_(rotation),
      debug_(debug),
      finished_(std::move(finished)),
      done_(std::move(done)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a scan before its limit
  connect(&timer_, &QTimer::timeout, this, &SpamdScan::timedOut);
}

SpamdScan::~SpamdScan() { dropDevice(); }

void SpamdScan::start() { QTimer::singleShot(0, this, &SpamdScan::begin); }

void SpamdScan::stop() { finish(ScanOutcome::Kind::Failed, kStoppedText); }

void SpamdScan::begin() {
  // O_NOFOLLOW makes the open fail if the output path itself is a symbolic link. The mode given
  // here applies only to a newly created file, so the fchmod below also narrows one that already
  // existed.
  output_.reset(::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!output_.valid() || ::fchmod(output_.get(), 0600) != 0) {
    finish(ScanOutcome::Kind::Failed,
           "Spamd answer could not be written to " + outputPath_ + ": " + std::strerror(errno) + ".");
    return;
  }
  struct stat st {};
  if (::fstat(message_.get(), &st) != 0) {
    finish(ScanOutcome::Kind::Failed,
           std::string("Spamd scan could not read the message: ") + std::strerror(errno) + ".");
    return;
  }
  // This size is used for the whole scan: as the Content-length sent to each host and as the base
  // of the answer's size limit.
  messageSize_ = static_cast<uint64_t>(st.st_size);
  if (setup_.hosts.empty()) {
    finish(ScanOutcome::Kind::Failed, "Spamd host list is empty.");
    return;
  }
  if (setup_.timeoutSeconds > 0) {
    // The timer is started once and covers all hosts together. The product is taken in 64 bits and
    // capped to what fits in an int: 3,000,000 s would be 3,000,000,000 ms and becomes
    // 2,147,483,647.
    timer_.start(std::chrono::milliseconds(std::min<int64_t>(int64_t{setup_.timeoutSeconds} * 1000, INT32_MAX)));
  }
  tryHost(0);
}

// Starts over for one host: new reader, nothing sent, empty output. The seek is needed besides the
// truncation, because truncating leaves the write offset where the last host's answer ended.
void SpamdScan::tryHost(size_t index) {
  hostIndex_ = index;
  const SpamdHost& host = setup_.hosts[index];
  debug_.write(" Spamd host: ", host.name);
  reader_ = SpamdAnswerReader(OutputLimit(messageSize_));
  connected_ = false;
  headSent_ = false;
  sent_ = 0;
  // A host that failed half-way may have written part of an answer.
  if (::ftruncate(output_.get(), 0) != 0 || ::lseek(output_.get(), 0, SEEK_SET) != 0) {
    finish(ScanOutcome::Kind::Failed,
           "Spamd answer could not be written to " + outputPath_ + ": " + std::strerror(errno) + ".");
    return;
  }
  // An entry that could not be parsed counts as a failed host, without a connection attempt.
  if (!host.error.empty()) {
    hostFailed(host.error);
    return;
  }
  connectDevice(host);
}

template <typename Socket>
Socket* SpamdScan::newSocket(std::string (*reason)(const Socket&)) {
  auto* socket = new Socket(this);
  device_ = socket;
  connect(socket, &Socket::connected, this, [this] {
    connected_ = true;
    sendMore();
  });
  connect(socket, &Socket::disconnected, this, &SpamdScan::streamEnded);
  // Before the connection stands, an error means that the host could not be reached. Afterwards it
  // may be just the peer closing, with answer bytes still waiting to be read, so it is handled as
  // the end of the stream.
  connect(socket, &Socket::errorOccurred, this, [this, socket, reason] {
    if (connected_) {
      streamEnded();
    } else {
      connectionFailed(reason(*socket));
    }
  });
  connect(socket, &QIODevice::readyRead, this, &SpamdScan::readAnswer);
  connect(socket, &QIODevice::bytesWritten, this, &SpamdScan::sendMore);
  return socket;
}

void SpamdScan::connectDevice(const SpamdHost& host) {
  // Signals are wired before connecting: a local socket reports its outcome inside connectToServer.
  if (!host.socketPath.empty()) {
    newSocket<QLocalSocket>(LocalSocketReason)->connectToServer(QFile::decodeName(host.socketPath.c_str()));
  } else {
    newSocket<QTcpSocket>(TcpSocketReason)->connectToHost(QString::fromStdString(host.address), host.port);
  }
}

// Runs on connecting and again whenever the socket has written some bytes, filling its buffer up
// to kHighWater each time and going on from sent_.
void SpamdScan::sendMore() {
  if (!device_ || !connected_) return;
  if (!headSent_) {
    const std::string head = SpamdProcessRequestHead(messageSize_, setup_.user);
    device_->write(head.data(), static_cast<qint64>(head.size()));
    headSent_ = true;
  }
  std::string buffer;
  while (sent_ < messageSize_ && device_->bytesToWrite() < kHighWater) {
    // A message of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
    buffer.resize(static_cast<size_t>(std::min<uint64_t>(kChunk, messageSize_ - sent_)));
    // Reading at an explicit offset leaves the descriptor's own position out of it, so the next
    // host gets the message from byte 0 again.
    const ssize_t n = ::pread(message_.get(), buffer.data(), buffer.size(), static_cast<off_t>(sent_));
    if (n < 0 && errno == EINTR) continue;
    // The head has already promised messageSize_ bytes, so a short file cannot be sent properly.
    // Another host would meet the same file, so the whole scan ends.
    if (n <= 0) {
      finish(ScanOutcome::Kind::Failed,
             n == 0 ? std::string("Spamd scan stopped: the message shrank while it was sent.")
                    : std::string("Spamd scan could not read the message: ") + std::strerror(errno) + ".");
      return;
    }
    device_->write(buffer.data(), n);
    sent_ += static_cast<uint64_t>(n);
  }
}

// After false the caller must stop: the scan has finished, or hostFailed() has already put another
// host's socket in device_.
bool SpamdScan::readAnswer() {
  while (device_->bytesAvailable() > 0) {
    const QByteArray data = device_->readAll();
    const std::string_view body = reader_.take(std::string_view(data.constData(), static_cast<size_t>(data.size())));
    // Written before the state is looked at, since the bytes that complete the answer are body
    // bytes too. A write error is no fault of the host, so it causes no rest.
    if (!body.empty() && !WriteAll(output_.get(), body)) {
      finish(ScanOutcome::Kind::Failed,
             "Spamd answer could not be written to " + outputPath_ + ": " + std::strerror(errno) + ".");
      return false;
    }
    if (reader_.state() == SpamdAnswerReader::State::Failed) {
      hostFailed(reader_.failureText(setup_.hosts[hostIndex_].name));
      return false;
    }
    if (reader_.state() == SpamdAnswerReader::State::Complete) {
      rotation_.succeeded(setup_.hosts[hostIndex_].name);
      finish(ScanOutcome::Kind::Completed, {});
      return false;
    }
  }
  return true;
}

void SpamdScan::connectionFailed(const std::string& reason) {
  hostFailed("Spamd connection to " + setup_.hosts[hostIndex_].name + " failed: " + reason + ".");
}

void SpamdScan::streamEnded() {
  // A host may send its last bytes and close at once, so what is still buffered is read before the
  // answer is called unfinished.
  if (!readAnswer()) return;  // the answer was complete, or this host already failed
  reader_.end();
  hostFailed(reader_.failureText(setup_.hosts[hostIndex_].name));
}

// Only the last host's text reaches the outcome; those of earlier hosts go to the debug log alone.
// The old socket is dropped before the next host is tried, so its late signals cannot be taken for
// the new one's.
void SpamdScan::hostFailed(const std::string& text) {
  debug_.write(" Spamd failure: ", text);
  rotation_.failed(setup_.hosts[hostIndex_].name);
  dropDevice();
  if (hostIndex_ + 1 < setup_.hosts.size()) {
    tryHost(hostIndex_ + 1);
  } else {
    finish(ScanOutcome::Kind::Failed, text);
  }
}

void SpamdScan::timedOut() {
  // The time is used up for the other hosts too, so none is tried; the rest makes later scans
  // prefer them.
  rotation_.failed(setup_.hosts[hostIndex_].name);
  finish(ScanOutcome::Kind::Failed, "SpamAssassin timed out after " + std::to_string(setup_.timeoutSeconds) + " s.");
}

void SpamdScan::finish(ScanOutcome::Kind kind, std::string text) {
  timer_.stop();
  dropDevice();
  // Both descriptors are closed before done runs, so its receiver finds the output file no longer
  // held open here.
  message_.reset();
  output_.reset();
  // The callbacks move to locals so that done can still be called after the owner has let go of
  // the scan.
  const Classifier::Done done = std::move(done_);
  const Finished finished = std::move(finished_);
  const ScanOutcome outcome{kind, std::move(text)};
  finished(this);  // the owner lets go of this scan; nothing below touches it
  done(outcome);
}

void SpamdScan::dropDevice() {
  if (!device_) return;
  QIODevice* device = device_.data();
  device_ = nullptr;
  // Disconnected before the abort, which could otherwise signal the end of the stream and lead
  // back into streamEnded().
  device->disconnect(this);
  if (auto* tcp = qobject_cast<QAbstractSocket*>(device)) {
    tcp->abort();
  } else if (auto* local = qobject_cast<QLocalSocket*>(device)) {
    local->abort();
  }
  // This may be running inside one of the socket's own signals, so the deletion waits for the
  // event loop.
  device->deleteLater();
}

}  // namespace norvane
