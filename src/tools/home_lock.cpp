#include "tools/home_lock.h"

#include <QFile>
#include <QString>

#include "tools/norvane_error.h"

namespace norvane {

HomeLock::HomeLock(const std::string& home) {
  std::string dir = home;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string path = (dir == "/" ? dir : dir + "/") + "norvane.lock";
  lock_ = std::make_unique<QLockFile>(QFile::decodeName(path.c_str()));
  lock_->setStaleLockTime(0);  // stale only when its process is gone, however long a run lasts
  if (lock_->tryLock(0)) return;
  if (lock_->error() == QLockFile::LockFailedError) {
    qint64 pid = 0;
    QString host, application;
    lock_->getLockInfo(&pid, &host, &application);
    throw NorvaneError("Norvane is already running for " + dir + " (process " + std::to_string(pid) + ").");
  }
  throw NorvaneError("Unable to write to " + path);
}

}  // namespace norvane
