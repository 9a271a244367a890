#include "processing/scan/spamassassin_program.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <vector>

#include "processing/scan/option_words.h"
#include "tools/norvane_error.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {

constexpr int kCannotExecute = 126;  // the code a shell reports for a program it cannot run
constexpr int kSignalBase = 128;

std::string FileNamePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void CheckExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw NorvaneError("Unable to find application " + FileNamePart(path));
    RaiseSystemError(errno, path);
  }
  if (!S_ISREG(st.st_mode)) RaiseSystemError(EACCES, path);  // what exec answers for a directory or a device
  if (::access(path.c_str(), X_OK) != 0) RaiseSystemError(errno, path);
}

// The child's dup2 onto 0 and 1 needs sources that are neither of them: a run
// whose own standard input is closed can be handed descriptor 0 for the message.
UniqueFd AboveStandardDescriptors(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!moved.valid()) RaiseSystemError(errno);
  return moved;
}

// Created or emptied with mode 0600. A link put in its place is refused, and a
// FIFO neither stalls the open (O_NONBLOCK) nor passes for the output.
UniqueFd OpenOutput(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) RaiseSystemError(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseSystemError(errno, path);
  if (!S_ISREG(st.st_mode)) RaiseSystemError(EINVAL, path);
  if (::fchmod(fd.get(), 0600) != 0 || ::fcntl(fd.get(), F_SETFL, 0) != 0) RaiseSystemError(errno, path);
  return AboveStandardDescriptors(std::move(fd));
}

ScanOutcome Failure(std::string text) { return {ScanOutcome::Kind::Failed, std::move(text)}; }

// With -e SpamAssassin ends with 1 for spam; every other code but 0 means it failed, and after a
// failed write it ends with the error number (28 for a full disk) having written part of its output.
bool AsksForSpamExitCode(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return w == "-e" || w == "--exit-code"; });
}

constexpr size_t kPipeChunk = 64 * 1024;

ScanOutcome ExitFailure(int code) { return Failure("SpamAssassin failed (exit code " + std::to_string(code) + ")."); }

}  // namespace

// The program writes into a pipe and we copy into the output file: so its output stops being read
// at the limit, and a write that fails on our side is seen.
struct SpamAssassinProgram::Scan {
  std::vector<std::string> arguments;  // the program first: the child's argv, byte for byte
  std::vector<char*> argv;
  UniqueFd message;
  UniqueFd output;
  UniqueFd pipeRead;
  UniqueFd pipeWrite;  // the child's standard output; closed here once the child has it
  // The child writes errno here when it cannot become the program; exec closes it otherwise.
  UniqueFd execErrorRead;
  UniqueFd execErrorWrite;
  std::unique_ptr<QSocketNotifier> reader;
  Done done;
  pid_t parent = 0;
  // The child's errno, kept off the child's stack: Qt may start the child sharing our memory
  // (vfork), where a stack variable of the child would leave the sanitizer's marks in ours.
  int childErrno = 0;
  int timeoutSeconds = 0;
  int writeError = 0;
  bool spamExitCode = false;
  bool timedOut = false;
  bool stopped = false;
  bool tooLarge = false;
  uint64_t limit = 0;
  uint64_t written = 0;
  QTimer timer;
  QProcess process;

  // Copies what the pipe holds now; false once it is at its end or must not be read any more.
  bool drain() {
    char buffer[kPipeChunk];
    for (;;) {
      const ssize_t n = ::read(pipeRead.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN;
      if (n == 0) return false;
      if (written + static_cast<uint64_t>(n) > limit) {
        tooLarge = true;
        return false;
      }
      if (!WriteAll(output.get(), std::string_view(buffer, static_cast<size_t>(n)))) {
        writeError = errno ? errno : EIO;
        return false;
      }
      written += static_cast<uint64_t>(n);
    }
  }

  void readMore() {
    if (drain()) return;
    reader->setEnabled(false);
    if (tooLarge || writeError != 0) process.kill();
  }

  ScanOutcome outcome(int exitCode, QProcess::ExitStatus status) {
    if (reader->isEnabled()) drain();  // what the program wrote just before it ended
    reader->setEnabled(false);
    if (stopped) return Failure(kStoppedText);
    if (timedOut) return Failure("SpamAssassin timed out after " + std::to_string(timeoutSeconds) + " s.");
    if (tooLarge) return Failure("SpamAssassin wrote more than " + std::to_string(limit) + " bytes.");
    if (writeError != 0)
      return Failure(std::string("SpamAssassin output could not be stored: ") + std::strerror(writeError) + ".");
    if (status == QProcess::CrashExit) return ExitFailure(kSignalBase + exitCode);  // Qt gives the signal number
    int execError = 0;
    if (::read(execErrorRead.get(), &execError, sizeof execError) == sizeof execError)
      return Failure(SystemErrorText(execError, arguments.front()));
    if (exitCode != 0 && !(exitCode == 1 && spamExitCode)) return ExitFailure(exitCode);
    if (written == 0) return Failure("SpamAssassin wrote no output.");
    // The output is read back from the page cache, so it needs no trip to the disk; a file
    // system that reports a failed write only late (NFS, quota) reports it at close.
    if (::close(output.release()) != 0)
      return Failure(std::string("SpamAssassin output could not be stored: ") + std::strerror(errno) + ".");
    return {ScanOutcome::Kind::Completed, {}};
  }
};

std::vector<std::string> ProgramArguments(const TIniRec& settings) {
  std::vector<std::string> arguments{settings.ExePath};
  for (std::string& word : SplitOptionWords(settings.Options)) arguments.push_back(std::move(word));
  arguments.insert(arguments.end(), {"-c", settings.ConfigDir, "-p", settings.UserPrefs});
  return arguments;
}

SpamAssassinProgram::SpamAssassinProgram(const TIniRec& settings) : settings_(settings) {}

SpamAssassinProgram::~SpamAssassinProgram() {
  for (const auto& scan : scans_) {
    QObject::disconnect(&scan->process, nullptr, &context_, nullptr);
    scan->process.kill();
    scan->process.waitForFinished();  // reaps it: no zombie is left behind
  }
}

// The program has no user switch: every message is judged with UserPrefs, as the account we run as.
void SpamAssassinProgram::scan(UniqueFd message, const std::string& outputPath, Done done, const std::string&) {
  CheckExecutable(settings_.ExePath);
  auto scan = std::make_unique<Scan>();
  scan->arguments = ProgramArguments(settings_);
  scan->spamExitCode = AsksForSpamExitCode(SplitOptionWords(settings_.Options));
  for (std::string& a : scan->arguments) scan->argv.push_back(a.data());
  scan->argv.push_back(nullptr);
  ::lseek(message.get(), 0, SEEK_SET);  // the whole message, whatever was read of it before
  scan->message = AboveStandardDescriptors(std::move(message));
  struct stat messageStat {};
  if (::fstat(scan->message.get(), &messageStat) != 0) RaiseSystemError(errno);
  scan->limit = OutputLimit(static_cast<uint64_t>(messageStat.st_size));
  scan->output = OpenOutput(outputPath);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) RaiseSystemError(errno);
  scan->pipeRead.reset(ends[0]);
  scan->pipeWrite = AboveStandardDescriptors(UniqueFd(ends[1]));
  if (::fcntl(scan->pipeRead.get(), F_SETFL, O_NONBLOCK) != 0) RaiseSystemError(errno);
  // Read only once the child has ended, so it never waits: the error is there by then or never.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) RaiseSystemError(errno);
  scan->execErrorRead.reset(ends[0]);
  scan->execErrorWrite = AboveStandardDescriptors(UniqueFd(ends[1]));
  scan->parent = ::getpid();
  scan->done = std::move(done);
  scan->timeoutSeconds = settings_.ScanTimeout;

  Scan* s = scan.get();
  // QProcess would pass names and arguments through QString and lose bytes that
  // are not UTF-8, so the child starts the program itself, right after the fork
  // (only async-signal-safe calls there).
  s->process.setChildProcessModifier([s] {
    // The classifier ends with us, whatever ends us: no orphan scans on after a kill.
    const bool ready = ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == s->parent &&
                       ::dup2(s->message.get(), STDIN_FILENO) >= 0 && ::dup2(s->pipeWrite.get(), STDOUT_FILENO) >= 0;
    if (ready) ::execv(s->argv[0], s->argv.data());
    // The system's reason (a missing interpreter, a file that is no program) goes to the parent.
    s->childErrno = errno;
    const ssize_t told = ::write(s->execErrorWrite.get(), &s->childErrno, sizeof s->childErrno);
    static_cast<void>(told);
    ::_exit(kCannotExecute);
  });
  s->process.setProgram(QFile::decodeName(settings_.ExePath.c_str()));  // only for Qt's own messages
  // No pipes: the child gets our descriptors, and replaces 0 and 1 with the message and the output.
  s->process.setInputChannelMode(QProcess::ForwardedInputChannel);
  s->process.setProcessChannelMode(QProcess::ForwardedChannels);
  QObject::connect(&s->process, &QProcess::finished, &context_,
                   [this, s](int exitCode, QProcess::ExitStatus status) { finish(s, s->outcome(exitCode, status)); });
  QObject::connect(&s->process, &QProcess::errorOccurred, &context_, [this, s](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) finish(s, ExitFailure(kCannotExecute));
  });
  if (s->timeoutSeconds > 0) {
    QObject::connect(&s->timer, &QTimer::timeout, &context_, [s] {
      s->timedOut = true;
      s->process.kill();
    });
    s->timer.setSingleShot(true);
    const int64_t ms = int64_t{s->timeoutSeconds} * 1000;
    s->timer.start(static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max())));
  }
  s->reader = std::make_unique<QSocketNotifier>(s->pipeRead.get(), QSocketNotifier::Read);
  QObject::connect(s->reader.get(), &QSocketNotifier::activated, &context_, [s] { s->readMore(); });
  scans_.push_back(std::move(scan));
  s->process.start();
  s->message.reset();  // the child has its own copies now
  s->pipeWrite.reset();
  s->execErrorWrite.reset();
}

void SpamAssassinProgram::stopAll() {
  for (const auto& scan : scans_) {
    scan->stopped = true;
    scan->process.kill();  // its end comes through finished, as any other
  }
}

void SpamAssassinProgram::finish(Scan* scan, ScanOutcome outcome) {
  const auto it = std::find_if(scans_.begin(), scans_.end(), [scan](const auto& s) { return s.get() == scan; });
  if (it == scans_.end()) return;
  std::shared_ptr<Scan> finished(std::move(*it));
  scans_.erase(it);
  finished->timer.stop();
  finished->reader->setEnabled(false);
  QObject::disconnect(&finished->process, nullptr, &context_, nullptr);
  // We are inside the process object's own signal: it goes, with the answer, on the next turn.
  QMetaObject::invokeMethod(
      &context_, [finished, outcome = std::move(outcome)] { finished->done(outcome); }, Qt::QueuedConnection);
}

}  // namespace norvane
