/*
 * Gives classifier tests their settings, a rival process and a way to receive answers. FileHolder
 * forks a child and keeps in step with it over two pipes. RecordingClassifier and RunAndWait both
 * need a Qt event loop to deliver an answer, and RunAndWait runs one of its own.
 */
#include "testsupport/scan_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace norvane::test {

ScanSetup::ScanSetup(const TempHome& home) : debug(true, home.file("debug.log"), clock) {
  settings.ExePath = "/usr/bin/spamassassin";
  settings.Options = "-L";
  settings.ConfigDir = "/usr/share/spamassassin";
  settings.UserPrefs = SourcePath("packaging/user_prefs.txt");
  settings.MaxMessageSize = 1024;
  paths.AppDir = home.path() + "/";
  paths.TempDir = home.path() + "/";
  paths.PrivateTempDir = home.path() + "/";
  paths.SaTempFile = home.file("sa.tmp");
  paths.DebugLogFile = home.file("debug.log");
  paths.DebugMode = true;
}

FileHolder::FileHolder(const std::string& path, Hold how) {
  // ready carries one byte once the child holds the file. release carries none: its end of file
  // tells the child to exit, so the child must first close its own copy of the write end.
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
  child_ = ::fork();
  if (child_ == 0) {  // only async-signal-safe calls from here on
    ::close(release[1]);
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock {};
    // l_start and l_len stay zero, which locks the whole file however far it grows.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (how == Hold::Flock) ::flock(fd, LOCK_EX);
    if (how == Hold::FcntlLock) ::fcntl(fd, F_SETLK, &lock);
    char c = 'x';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);  // returns when the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_.reset(release[1]);
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
}

FileHolder::~FileHolder() { release(); }

void FileHolder::release() {
  // Closing comes before the wait, or the child would never end. A second call, such as the
  // destructor's, finds child_ at -1 and does nothing.
  release_.reset();
  if (child_ > 0) ::waitpid(child_, nullptr, 0);
  child_ = -1;
}

void RecordingClassifier::scan(UniqueFd message, const std::string& outputPath, Done done, const std::string& user) {
  users.push_back(user);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(message.get(), buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  messages.push_back(bytes);
  outputs.push_back(outputPath);
  // The outcome is copied now, so a later change of answer affects only later scans. With context_
  // as receiver, a destroyed recorder drops its pending answers.
  QTimer::singleShot(0, &context_, [done = std::move(done), outcome = answer] { done(outcome); });
}

std::optional<RunResult> RunAndWait(SpamAssassinRun& run, const std::string& message, std::chrono::seconds timeout) {
  // Shared, so that an answer after a timed-out wait lands nowhere harmful.
  struct Answer {
    std::optional<RunResult> result;
    QPointer<QEventLoop> loop;
  };
  const auto answer = std::make_shared<Answer>();
  QEventLoop loop;
  answer->loop = &loop;
  run.RunSpamAssassin(message, [answer](const RunResult& r) {
    answer->result = r;
    if (answer->loop) answer->loop->quit();
  });
  // The loop is the timer's receiver, so a timer left over after an early answer goes with it.
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  loop.exec();
  return answer->result;
}

}  // namespace norvane::test
