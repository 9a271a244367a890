/*
 * Carries one message through spamd's PROCESS exchange, driven by the event loop. begin opens the
 * output file, measures the message and starts the timer; tryHost connects to a host, sendMore
 * feeds the request as the socket drains, and readAnswer writes the judged body to the output
 * file. A failing host leads through hostFailed to the next one, while trouble with a local file,
 * the time limit or a stop ends the whole scan. Those ends, like success, go through finish, after
 * which the callers must return without touching the scan's state.
 */
#include "processing/spamd/spamd_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/whole_file.h"

namespace norvane {

namespace {

// One read of the message. With the limit below, reading pauses once 4 * 64 KiB = 256 KiB wait in
// the device; the last chunk may carry the queue up to 64 KiB past that.
constexpr size_t kChunk = 64 * 1024;
// Keep the socket's send buffer short: large messages are read as the socket drains.
constexpr qint64 kHighWater = 4 * static_cast<qint64>(kChunk);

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

// Closes the connection while the members its events use still exist; as a child object it would
// otherwise go only in ~QObject, after them. done is not called.
SpamdScan::~SpamdScan() { dropConnection(); }

void SpamdScan::start() { QTimer::singleShot(0, this, &SpamdScan::begin); }

// The rotation is not told: a stop says nothing about the host.
void SpamdScan::stop() { finish(ScanOutcome::Kind::Failed, kStoppedText); }

void SpamdScan::begin() {
  output_.reset(::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  // The mode given to open counts only for a file it creates; fchmod also narrows one that was
  // already there.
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
  // Measured once: this size goes into the request head and sets the answer's limit, and bytes
  // added to the file later are not sent.
  messageSize_ = static_cast<uint64_t>(st.st_size);
  if (setup_.hosts.empty()) {
    finish(ScanOutcome::Kind::Failed, "Spamd host list is empty.");
    return;
  }
  if (setup_.timeoutSeconds > 0) {
    // One limit for all hosts together, since tryHost does not restart it. The product is taken in
    // 64 bits and capped: 3000000 s would be 3000000000 ms, which becomes 2147483647 ms, about
    // 24.8 days.
    timer_.start(std::chrono::milliseconds(std::min<int64_t>(int64_t{setup_.timeoutSeconds} * 1000, INT32_MAX)));
  }
  tryHost(0);
}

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
  // An entry that carries an error text counts as a failed host without any connection being
  // tried.
  if (!host.error.empty()) {
    hostFailed(host.error);
    return;
  }
  openConnection(host);
}

void SpamdScan::openConnection(const SpamdHost& host) {
  SpamdConnection::Events events{
      .opened =
          [this] {
            connected_ = true;
            if (setup_.timeline) setup_.timeline->connected(outputPath_);
            sendMore();
          },
      .failed = [this](const std::string& text) { hostFailed(text); },
      .ended = [this](const std::string& tlsFault) { streamEnded(tlsFault); },
      .readable = [this] { readAnswer(); },
      .writable = [this] { sendMore(); },
  };
  // Stored before open, because open may report a failure at once and hostFailed must then find
  // this connection to drop it. By the time open returns, connection_ may already belong to the
  // next host, so nothing follows it.
  connection_ = new SpamdConnection(std::move(events), this);
  connection_->open(host, setup_.tls);
}

void SpamdScan::sendMore() {
  if (!connection_ || !connected_) return;
  const SpamdConnection* const current = connection_;
  QIODevice* device = connection_->device();
  if (!headSent_) {
    const std::string head = SpamdProcessRequestHead(messageSize_, setup_.user);
    device->write(head.data(), static_cast<qint64>(head.size()));
    headSent_ = true;
  }
  std::string buffer;
  // A write that fails at once moves the scan to the next host, which starts its message afresh.
  while (connection_ == current && sent_ < messageSize_ && device->bytesToWrite() < kHighWater) {
    // A message of 150000 bytes goes out as 65536, 65536 and 18928 bytes.
    buffer.resize(static_cast<size_t>(std::min<uint64_t>(kChunk, messageSize_ - sent_)));
    const ssize_t n = ::pread(message_.get(), buffer.data(), buffer.size(), static_cast<off_t>(sent_));
    if (n < 0 && errno == EINTR) continue;
    // The head has already promised messageSize_ bytes, so a short or unreadable message ends the
    // scan; another host would fare no better.
    if (n <= 0) {
      finish(ScanOutcome::Kind::Failed,
             n == 0 ? std::string("Spamd scan stopped: the message shrank while it was sent.")
                    : std::string("Spamd scan could not read the message: ") + std::strerror(errno) + ".");
      return;
    }
    device->write(buffer.data(), n);
    sent_ += static_cast<uint64_t>(n);
  }
}

bool SpamdScan::readAnswer() {
  QIODevice* device = connection_->device();
  while (device->bytesAvailable() > 0) {
    const QByteArray data = device->readAll();
    const std::string_view body = reader_.take(std::string_view(data.constData(), static_cast<size_t>(data.size())));
    // The body is written before the reader's state is looked at, because the piece that completes
    // the answer also brings its last bytes. A failed write is not held against the host.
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

void SpamdScan::streamEnded(const std::string& tlsFault) {
  // Reads what is still buffered first: a host may close right after its last byte, and that
  // answer is complete.
  if (!readAnswer()) return;  // the answer was complete, or this host already failed
  // The TLS text explains a missing answer only; once a byte has arrived, the reader's own fault
  // is reported.
  if (!tlsFault.empty() && !reader_.answered()) {
    hostFailed(tlsFault);
    return;
  }
  reader_.end();
  hostFailed(reader_.failureText(setup_.hosts[hostIndex_].name));
}

void SpamdScan::hostFailed(const std::string& text) {
  debug_.write(" Spamd failure: ", text);
  rotation_.failed(setup_.hosts[hostIndex_].name);
  // Must come before tryHost, which puts the next connection into the same member.
  dropConnection();
  if (hostIndex_ + 1 < setup_.hosts.size()) {
    tryHost(hostIndex_ + 1);
  } else {
    // Only the last host's text reaches the caller; the earlier ones are in the debug log.
    finish(ScanOutcome::Kind::Failed, text);
  }
}

void SpamdScan::timedOut() {
  // The host that used up the time is rested, but no other is tried, as the limit covers the whole
  // scan.
  rotation_.failed(setup_.hosts[hostIndex_].name);
  finish(ScanOutcome::Kind::Failed, "SpamAssassin timed out after " + std::to_string(setup_.timeoutSeconds) + " s.");
}

void SpamdScan::finish(ScanOutcome::Kind kind, std::string text) {
  timer_.stop();
  dropConnection();
  message_.reset();
  output_.reset();
  // Both callbacks and the outcome move to locals, since finished gives up the scan. The
  // descriptors are closed by then, so done finds the output file fully written.
  const Classifier::Done done = std::move(done_);
  const Finished finished = std::move(finished_);
  const ScanOutcome outcome{kind, std::move(text)};
  finished(this);  // the owner lets go of this scan; nothing below touches it
  done(outcome);
}

void SpamdScan::dropConnection() {
  if (!connection_) return;
  SpamdConnection* connection = connection_.data();
  // Cleared before closing, so a nested call finds no connection and returns.
  connection_ = nullptr;
  connection->close();
  connection->deleteLater();  // it may be the one calling
}

}  // namespace norvane
