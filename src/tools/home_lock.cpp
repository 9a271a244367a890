#include "tools/home_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tools/norvane_error.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {

std::string WithoutSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string LockFileOf(const std::string& dir) { return (dir == "/" ? dir : dir + "/") + "norvane.lock"; }

// An open file description's lock on the whole file: it conflicts with every other description,
// also in this process, and dies with the description.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// The process number the holder wrote; 0 while it has not written it (or wrote something else).
long HolderNumber(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

bool SameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

HomeLock::HomeLock(const std::string& home) {
  const std::string dir = WithoutSlashes(home);
  path_ = LockFileOf(dir);
  const auto running = [&](int lockFd) {
    return NorvaneError("Norvane is already running for " + dir + " (process " +
                        std::to_string(lockFd >= 0 ? HolderNumber(lockFd) : 0) + ").");
  };
  // Nobody can delete the directory's lock from under us the way the lock file can be deleted.
  home_.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!home_.valid()) throw NorvaneError("Unable to write to " + path_);
  if (::flock(home_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    const UniqueFd named(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    throw running(named.get());
  }
  for (;;) {
    UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) throw NorvaneError("Unable to write to " + path_);
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
      if (errno != EAGAIN && errno != EACCES) throw NorvaneError("Unable to write to " + path_);
      throw running(fd.get());
    }
    // A run that ended between our open and our lock took the name away with it: lock the new file.
    if (!SameFile(fd.get(), path_)) continue;
    // The text only names us; a disk too full to take it does not make the lock any less ours.
    if (::ftruncate(fd.get(), 0) == 0) WriteAll(fd.get(), std::to_string(::getpid()) + "\n");
    fd_ = std::move(fd);
    return;
  }
}

HomeLock::~HomeLock() {
  if (SameFile(fd_.get(), path_)) ::unlink(path_.c_str());
}

bool HomeLock::Held(const std::string& home) {
  const UniqueFd fd(::open(LockFileOf(WithoutSlashes(home)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct flock lock = WholeFile(F_WRLCK);
  return fd.valid() && ::fcntl(fd.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace norvane
