/*
 * Records what the monitor signals in lists that tests can compare, and waits for more by running
 * a Qt event loop for at most ten seconds. The recorder connects when it is built, so it has to
 * exist before the signals of interest; a wait ends as soon as the lists satisfy its condition.
 * The file operations are plain system calls that add a test failure when they do not succeed, and
 * let the test go on.
 */
#include "monitor_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace norvane::test {

namespace {

constexpr auto kWait = std::chrono::seconds(10);

const char* ActionName(TAction action) {
  switch (action) {
    case faADDED:
      return "faADDED";
    case faREMOVED:
      return "faREMOVED";
    case faMODIFIED:
      return "faMODIFIED";
    case faRENAMED_OLD_NAME:
      return "faRENAMED_OLD_NAME";
    case faRENAMED_NEW_NAME:
      return "faRENAMED_NEW_NAME";
  }
  return "?";
}

void Check(bool done, const char* what, const std::string& path) {
  if (!done) ADD_FAILURE() << what << " " << path << ": " << std::strerror(errno);
}

}  // namespace

void PrintTo(const Change& change, std::ostream* out) {
  *out << ActionName(change.action) << " \"" << change.name << '"';
}

// The slots capture this, so the recorder must stay in place for as long as the monitor can
// signal.
ChangeRecorder::ChangeRecorder(TDirMonitor& monitor) : monitor_(monitor) {
  QObject::connect(&monitor, &TDirMonitor::OnChange, [this](TDirMonitor*, TAction action, const std::string& name) {
    changes.push_back({action, name});
  });
  QObject::connect(&monitor, &TDirMonitor::Warning, [this](const std::string& text) { warnings.push_back(text); });
}

bool ChangeRecorder::WaitForChanges(std::size_t count) {
  return RunUntil([&] { return changes.size() >= count; });
}

bool ChangeRecorder::WaitForWarning() {
  return RunUntil([&] { return !warnings.empty(); });
}

bool ChangeRecorder::RunUntil(const std::function<bool()>& done) {
  // Checked first, because changes recorded earlier send no further signal to wake the loop.
  if (done()) return true;
  QEventLoop loop;
  const auto check = [&] {
    if (done()) loop.quit();
  };
  // Runs after the recorder's own slots, which were connected earlier, so done() sees the new
  // entry. Having loop as the context ends both connections when it goes out of scope.
  QObject::connect(&monitor_, &TDirMonitor::OnChange, &loop, check);
  QObject::connect(&monitor_, &TDirMonitor::Warning, &loop, check);
  QTimer::singleShot(kWait, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

void Touch(const std::string& path) {
  // Without O_TRUNC, a file that exists keeps its contents.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  Check(fd >= 0, "create", path);
  if (fd >= 0) ::close(fd);
}

void Append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  Check(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "append to", path);
  if (fd >= 0) ::close(fd);
}

void MakeDir(const std::string& path) { Check(::mkdir(path.c_str(), 0755) == 0, "mkdir", path); }

void Move(const std::string& from, const std::string& to) {
  Check(::rename(from.c_str(), to.c_str()) == 0, "rename", from + " -> " + to);
}

void Remove(const std::string& path) { Check(::unlink(path.c_str()) == 0, "unlink", path); }

std::size_t OpenDescriptorCount() {
  // Includes the descriptor that the listing itself uses, so counts are only good for comparing
  // with each other.
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
       ++it) {
    ++count;
  }
  return count;
}

}  // namespace norvane::test
