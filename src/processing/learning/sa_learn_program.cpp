/*
 * Teaches SpamAssassin by starting one sa-learn process per message. learn() puts all that a
 * process needs into a Run, which stays in runs_ until finish() takes it out. A normal exit, a
 * failed start and a timeout's kill all end in finish(), which hands the result to done on a later
 * turn of the event loop. What goes wrong before the start is raised from learn() instead, and
 * done is not called.
 */
#include "processing/learning/sa_learn_program.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTimer>
#include <csignal>

#include "tools/norvane_error.h"

namespace norvane {

namespace {
constexpr int kCannotExecute = 126;
// A child ended by signal 9 is reported as 137, the way a shell does.
constexpr int kSignalBase = 128;

// The child's dup2 onto 0 and 1 needs sources that are neither.
UniqueFd AboveStandard(int fd) {
  // dup2 of a descriptor onto itself would leave close-on-exec set, and execv would then close it.
  UniqueFd moved(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!moved.valid()) RaiseSystemError(errno);
  return moved;
}

// "/usr/bin/spamassassin" gives "/usr/bin/sa-learn".
std::string SaLearnPath(const std::string& exePath) {
  const size_t slash = exePath.rfind('/');
  return (slash == std::string::npos ? std::string() : exePath.substr(0, slash + 1)) + "sa-learn";
}
}  // namespace

std::vector<std::string> SaLearnArguments(const TIniRec& settings, const std::vector<std::string>& action) {
  std::vector<std::string> arguments{SaLearnPath(settings.ExePath)};
  arguments.insert(arguments.end(), action.begin(), action.end());
  arguments.insert(arguments.end(), {"-C", settings.ConfigDir, "-p", settings.UserPrefs});
  return arguments;
}

struct SaLearnProgram::Run {
  std::vector<std::string> arguments;
  // Points into the strings of arguments, which must not change once this is filled.
  std::vector<char*> argv;
  UniqueFd message;
  UniqueFd discard;
  Done done;
  pid_t parent = 0;
  int timeoutSeconds = 0;
  bool timedOut = false;
  QTimer timer;
  QProcess process;

  std::string failure(int exitCode, QProcess::ExitStatus status) const {
    // Tested first, as the timeout's kill would otherwise read as exit code 137.
    if (timedOut) return "sa-learn timed out after " + std::to_string(timeoutSeconds) + " s.";
    const int code = status == QProcess::CrashExit ? kSignalBase + exitCode : exitCode;
    if (code == 0) return {};
    return "sa-learn failed (exit code " + std::to_string(code) + ").";
  }
};

SaLearnProgram::SaLearnProgram(const TIniRec& settings) : settings_(settings) {}

SaLearnProgram::~SaLearnProgram() {
  for (const auto& run : runs_) {
    // Otherwise the kill would bring finish() in, which erases from runs_ during this loop.
    QObject::disconnect(&run->process, nullptr, &context_, nullptr);
    run->process.kill();
    run->process.waitForFinished();
  }
}

// The program's scans judge every user with the same preferences: so does its learning.
void SaLearnProgram::learn(UniqueFd message, Lesson lesson, const std::string& /*user*/, Done done) {
  auto run = std::make_unique<Run>();
  run->arguments = SaLearnArguments(settings_, {lesson == Lesson::Spam ? "--spam" : "--ham"});
  // Checked here to give the system's own text; a failing execv in the child shows only as code
  // 126.
  if (::access(run->arguments.front().c_str(), X_OK) != 0) RaiseSystemError(errno, run->arguments.front());
  for (std::string& a : run->arguments) run->argv.push_back(a.data());
  run->argv.push_back(nullptr);
  ::lseek(message.get(), 0, SEEK_SET);
  // The duplicate shares its file offset with the original, so the rewind holds for the child too.
  run->message = AboveStandard(message.get());
  UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null.valid()) RaiseSystemError(errno, "/dev/null");
  run->discard = AboveStandard(null.get());
  run->parent = ::getpid();
  run->done = std::move(done);
  run->timeoutSeconds = settings_.ScanTimeout;

  Run* r = run.get();
  // Arguments byte for byte, as the scan passes them: QProcess would take them through QString.
  r->process.setChildProcessModifier([r] {
    // The parent is compared after prctl because a parent that died before it would send no
    // signal. Only plain system calls are made between fork and exec, with argv built beforehand.
    const bool ready = ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == r->parent &&
                       ::dup2(r->message.get(), STDIN_FILENO) >= 0 && ::dup2(r->discard.get(), STDOUT_FILENO) >= 0;
    if (ready) ::execv(r->argv[0], r->argv.data());
    ::_exit(kCannotExecute);
  });
  // QProcess refuses to start without a program, though the modifier's execv takes over before its
  // own exec.
  r->process.setProgram(QFile::decodeName(r->arguments.front().c_str()));
  r->process.setInputChannelMode(QProcess::ForwardedInputChannel);
  r->process.setProcessChannelMode(QProcess::ForwardedChannels);  // the child puts /dev/null on its output
  QObject::connect(&r->process, &QProcess::finished, &context_,
                   [this, r](int exitCode, QProcess::ExitStatus status) { finish(r, r->failure(exitCode, status)); });
  QObject::connect(&r->process, &QProcess::errorOccurred, &context_, [this, r](QProcess::ProcessError error) {
    // Other errors, such as the crash that a kill causes, are followed by finished; a failed start
    // is not.
    if (error == QProcess::FailedToStart) finish(r, "sa-learn failed (exit code " + std::to_string(kCannotExecute) + ").");
  });
  if (r->timeoutSeconds > 0) {
    QObject::connect(&r->timer, &QTimer::timeout, &context_, [r] {
      r->timedOut = true;
      r->process.kill();
    });
    r->timer.setSingleShot(true);
    r->timer.start(std::chrono::seconds(r->timeoutSeconds));
  }
  // Listed before the start, since a start can fail at once and finish() looks the run up here.
  runs_.push_back(std::move(run));
  r->process.start();
  // The child has its own copies by now.
  r->message.reset();
  r->discard.reset();
}

void SaLearnProgram::finish(Run* run, std::string failure) {
  const auto it = std::find_if(runs_.begin(), runs_.end(), [run](const auto& r) { return r.get() == run; });
  // A run already finished is gone from the list, so done is called at most once.
  if (it == runs_.end()) return;
  std::shared_ptr<Run> finished(std::move(*it));
  runs_.erase(it);
  finished->timer.stop();
  QObject::disconnect(&finished->process, nullptr, &context_, nullptr);
  // The lambda keeps the Run alive until the QProcess signal that led here has returned. With
  // context_ as receiver, the call is dropped if the SaLearnProgram goes first.
  QMetaObject::invokeMethod(
      &context_, [finished, failure = std::move(failure)] { finished->done(failure); }, Qt::QueuedConnection);
}

}  // namespace norvane
