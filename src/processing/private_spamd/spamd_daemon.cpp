#include "processing/private_spamd/spamd_daemon.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QLocalSocket>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>


namespace norvane {

namespace {

constexpr std::chrono::milliseconds kPollInterval{50};
// While it starts a PING is asked again and again; each may take this long.
constexpr std::chrono::milliseconds kStartPingLimit{1000};
constexpr int kStopWaitMs = 5000;
constexpr int kCannotExecute = 126;
// Where closing one by one stops when the system cannot close a range.
constexpr int kFewestDescriptors = 1024;

// A killed daemon leaves its socket behind, and spamd does not listen where a file is.
std::string RemoveOldSocket(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return "SpamAssassin daemon socket " + path + " cannot be removed: " + std::strerror(errno) + ".";
}

}  // namespace

// One PING over the Unix socket, bounded in time.
class SpamdPing final : public QObject {
 public:
  SpamdPing(const std::string& socketPath, std::chrono::milliseconds limit, std::function<void(bool)> answered,
            std::function<void()> connected)
      : answered_(std::move(answered)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { end(false); });
    connect(&socket_, &QLocalSocket::connected, this, [this, connected = std::move(connected)] {
      socket_.write("PING SPAMC/1.5\r\n\r\n");
      if (connected) connected();
    });
    connect(&socket_, &QLocalSocket::readyRead, this, [this] {
      answer_ += socket_.readAll().toStdString();
      if (answer_.find("PONG") != std::string::npos) end(true);
    });
    connect(&socket_, &QLocalSocket::errorOccurred, this, [this] { end(false); });
    timer_.start(limit);
    socket_.connectToServer(QString::fromStdString(socketPath));
  }
  bool done() const { return !answered_; }

 private:
  void end(bool answered) {
    if (!answered_) return;
    auto answeredNow = std::move(answered_);
    answered_ = nullptr;
    timer_.stop();
    socket_.abort();
    answeredNow(answered);
  }

  QLocalSocket socket_;
  QTimer timer_;
  std::string answer_;
  std::function<void(bool)> answered_;
};

SpamdDaemon::SpamdDaemon(const DebugLog& debug, Events events) : debug_(debug), events_(std::move(events)) {
  pollTimer_.setInterval(kPollInterval);
  connect(&pollTimer_, &QTimer::timeout, this, &SpamdDaemon::poll);
  startTimer_.setSingleShot(true);
  connect(&startTimer_, &QTimer::timeout, this, [this] {
    debug_.write(" SpamAssassin daemon did not answer in time");
    gaveUp_ = true;
    signalGroup(SIGKILL);
  });
}

SpamdDaemon::~SpamdDaemon() {
  if (process_ == nullptr || process_->state() == QProcess::NotRunning) return;
  process_->disconnect(this);
  signalGroup(SIGTERM);
  if (!process_->waitForFinished(kStopWaitMs)) signalGroup(SIGKILL);
  process_->waitForFinished(kStopWaitMs);
  signalGroup(SIGKILL);  // children the daemon left behind
}

qint64 SpamdDaemon::pid() const { return process_ == nullptr ? 0 : process_->processId(); }

std::string SpamdDaemon::start(const SpamdCommand& command) {
  if (process_ != nullptr && process_->state() != QProcess::NotRunning) {
    next_ = command;
    stopping_ = true;
    state_ = State::Starting;  // the one ending takes no more scans
    listening_ = false;
    signalGroup(SIGTERM);
    return {};
  }
  if (std::string failure = RemoveOldSocket(command.socketPath); !failure.empty()) return failure;
  command_ = command;
  launch();
  return {};
}

void SpamdDaemon::launch() {
  stopping_ = false;
  gaveUp_ = false;
  listening_ = false;
  ++generation_;
  process_ = std::make_unique<QProcess>();
  argv_.clear();
  for (std::string& word : command_.argv) argv_.push_back(word.data());
  argv_.push_back(nullptr);
  parent_ = ::getpid();
  // spamd changes its account for a moment as it starts, which clears a parent-death signal; so a
  // guard forked off before the exec waits for the end of a pipe only we hold and, when we are gone
  // whatever ended us, kills the daemon's whole group. Only raw system calls in the child, and its
  // values kept off its stack: Qt starts it sharing our memory, so the C library's fork, with its
  // handlers, is no option there, and the sanitizer build would take its stack marks for ours.
  state_ = State::Starting;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    finished(kCannotExecute, QProcess::NormalExit);
    return;
  }
  guardRead_.reset(ends[0]);
  guardWrite_.reset(ends[1]);
  process_->setChildProcessModifier([this] {
    if (::setpgid(0, 0) != 0 || ::getppid() != parent_) ::_exit(kCannotExecute);
    leader_ = static_cast<pid_t>(::syscall(SYS_getpid));
    guard_ = ::syscall(SYS_fork);
    if (guard_ == 0) {
      // Only its end of the pipe: holding the daemon's output open would hide the daemon's exit.
      const int keep = guardRead_.get();
      for (int fd = 0; fd < keep; ++fd) ::close(fd);
      if (::syscall(SYS_close_range, keep + 1, ~0U, 0) != 0) {
        for (int fd = keep + 1; fd < kFewestDescriptors; ++fd) ::close(fd);
      }
      while (::read(guardRead_.get(), &guardByte_, 1) < 0 && errno == EINTR) {
      }
      ::kill(-leader_, SIGKILL);
      ::_exit(0);
    }
    if (guard_ > 0) ::execv(argv_[0], argv_.data());
    ::_exit(kCannotExecute);
  });
  process_->setProgram(QString::fromStdString(command_.argv[0]));  // only for Qt's own messages
  process_->setStandardInputFile(QProcess::nullDevice());
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  process_->setReadChannel(QProcess::StandardError);
  connect(process_.get(), &QProcess::readyReadStandardError, this, &SpamdDaemon::readErrors);
  connect(process_.get(), &QProcess::finished, this, &SpamdDaemon::finished);
  connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) finished(kCannotExecute, QProcess::NormalExit);
  });
  debug_.write(" SpamAssassin daemon starting: ", command_.argv[0]);
  process_->start();
  group_ = process_->processId();
  guardRead_.reset();  // the guard's own copy is the one that counts
  pollTimer_.start();
  startTimer_.start(startLimit_);
}

void SpamdDaemon::poll() {
  if (state_ != State::Starting) return;
  if (std::any_of(pings_.begin(), pings_.end(), [](const auto& p) { return !p->done(); })) return;
  const uint64_t generation = generation_;
  probe(
      kStartPingLimit,
      [this](bool answered) {
        if (!answered || state_ != State::Starting) return;
        pollTimer_.stop();
        startTimer_.stop();
        state_ = State::Ready;
        debug_.write(" SpamAssassin daemon answers");
        if (events_.ready) events_.ready();
      },
      [this, generation] {
        if (listening_ || state_ != State::Starting || generation != generation_) return;
        listening_ = true;
        debug_.write(" SpamAssassin daemon listens");
        if (events_.listening) events_.listening();
      });
}

void SpamdDaemon::probe(std::chrono::milliseconds limit, std::function<void(bool)> answered,
                        std::function<void()> connected) {
  // Pings that have answered are let go from the event loop, outside their own call.
  std::erase_if(pings_, [](const auto& p) { return p->done(); });
  pings_.push_back(std::make_unique<SpamdPing>(command_.socketPath, limit, std::move(answered), std::move(connected)));
}

void SpamdDaemon::readErrors() {
  while (process_->canReadLine()) {
    const QByteArray line = process_->readLine().trimmed();
    debug_.write(" spamd: ", line.toStdString());
  }
}

void SpamdDaemon::finished(int exitCode, QProcess::ExitStatus status) {
  if (state_ == State::Stopped) return;
  signalGroup(SIGKILL);  // the children of a daemon that was killed live on otherwise
  guardWrite_.reset();
  pollTimer_.stop();
  startTimer_.stop();
  state_ = State::Stopped;
  listening_ = false;
  const std::string how = gaveUp_ ? "did not answer in time"
                          : status == QProcess::CrashExit ? "was killed"
                                                          : "exited with code " + std::to_string(exitCode);
  debug_.write(" SpamAssassin daemon ", how);
  process_.release()->deleteLater();  // we are inside its signal
  group_ = 0;
  if (next_) {
    command_ = *std::exchange(next_, std::nullopt);
    if (std::string failure = RemoveOldSocket(command_.socketPath); failure.empty()) {
      launch();
      return;
    } else if (events_.ended) {
      events_.ended(failure);
    }
    return;
  }
  if (!stopping_ && events_.ended) events_.ended("SpamAssassin daemon " + how + ".");
}

void SpamdDaemon::stop() {
  next_.reset();
  stopping_ = true;
  if (process_ != nullptr && process_->state() != QProcess::NotRunning) signalGroup(SIGTERM);
  else state_ = State::Stopped;
}

void SpamdDaemon::kill() {
  if (process_ == nullptr || process_->state() == QProcess::NotRunning) return;
  state_ = State::Starting;  // no more scans for it: they wait for the one that follows
  listening_ = false;
  signalGroup(SIGKILL);
}

void SpamdDaemon::signalGroup(int signal) {
  if (group_ > 0) ::kill(static_cast<pid_t>(-group_), signal);
}

}  // namespace norvane
