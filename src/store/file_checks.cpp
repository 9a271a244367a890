#include "store/file_checks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include "tools/norvane_error.h"
#include "tools/unique_fd.h"

namespace norvane {

namespace {

enum class LeaseAnswer { Free, Held, NotPermitted };

// The kernel grants a write lease only while no other descriptor of the file is
// open anywhere, so it sees a writer that holds no lock. Leases need the file's
// owner or CAP_LEASE and a file system that supports them.
LeaseAnswer TryWriteLease(int fd) {
  // Someone opening the file while we hold the lease breaks it with a signal;
  // SIGIO, the default one, would end the process, SIGURG is ignored by default.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return LeaseAnswer::NotPermitted;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return LeaseAnswer::Free;
  }
  return errno == EAGAIN ? LeaseAnswer::Held : LeaseAnswer::NotPermitted;
}

// POSIX and open-file-description locks answer to one test, flock locks to another.
bool HasConflictingLock(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

}  // namespace

bool IsFileInUse(const std::string& Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  if (!S_ISREG(st.st_mode)) return true;
  // O_NONBLOCK: a lease held by someone else fails the open instead of stalling us.
  // Read-only: a file without a write bit that nobody holds is free, for root and for others.
  const UniqueFd fd(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return true;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return true;  // replaced since lstat
  switch (TryWriteLease(fd.get())) {
    case LeaseAnswer::Free:
      return false;
    case LeaseAnswer::Held:
      return true;
    case LeaseAnswer::NotPermitted:
      break;
  }
  return HasConflictingLock(fd.get());
}

int64_t GetFileSizeBytes(const std::string& Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) RaiseSystemError(errno);
  if (S_ISLNK(st.st_mode)) RaiseSystemError(ELOOP);
  return st.st_size;
}

}  // namespace norvane
