/*
 * Polls the watched path on a timer, emitting lost() when the device and inode noted at start no
 * longer match and back() once a directory stands there again, with one flag keeping the two
 * states apart.
 */
#include "processing/loop/watched_directory_guard.h"

#include <sys/stat.h>

namespace norvane {

namespace {
constexpr int kCheckMs = 3000;

bool StatDirectory(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode); }
}  // namespace

WatchedDirectoryGuard::WatchedDirectoryGuard(QObject* parent) : QObject(parent) {
  timer_.setInterval(kCheckMs);
  connect(&timer_, &QTimer::timeout, this, &WatchedDirectoryGuard::check);
}

bool WatchedDirectoryGuard::start(const std::string& path) {
  struct stat st {};
  if (!StatDirectory(path, st)) return false;
  path_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  waiting_ = false;
  timer_.start();
  return true;
}

void WatchedDirectoryGuard::stop() {
  timer_.stop();
  waiting_ = false;
}

void WatchedDirectoryGuard::watchEnded() {
  // An idle timer means nothing is guarded; a loss already being waited out is not told twice.
  if (!timer_.isActive() || waiting_) return;
  waiting_ = true;
  emit lost();
}

void WatchedDirectoryGuard::check() {
  struct stat st {};
  const bool present = StatDirectory(path_, st);
  if (waiting_) {
    if (!present) return;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    // Cleared before the signal, so a directly connected handler that calls waitAgain() keeps the
    // wait.
    waiting_ = false;
    emit back();
  } else if (!present || st.st_dev != device_ || st.st_ino != inode_) {
    waiting_ = true;
    emit lost();
  }
}

}  // namespace norvane
