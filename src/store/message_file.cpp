#include "store/message_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tools/norvane_error.h"

namespace norvane {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

// Beside the message, hidden and unguessable: nobody else owns it, and it never carries the
// message extension and starts with a dot, so the watcher does not queue it in either layout.
std::string PrivateName(const std::string& name) {
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
    // The kernel's pool is always ready after boot; a fixed name only makes a clash (EEXIST) likely.
  }
  char hex[sizeof bytes * 2 + 1];
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return "." + name.substr(0, 200) + ".norvane-" + hex;
}

namespace {

bool NamedFileIs(int dir, const std::string& name, const struct stat& like) {
  struct stat now {};
  return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, like);
}

// Where a path lies from the directory it is opened beneath: root itself when path is below it,
// else the path's own directory (a message imported from elsewhere).
struct BeneathPath {
  std::string rootDir;  // ends with '/', or "."
  std::string dirPart;  // below rootDir; "." for rootDir itself
  std::string name;     // the last component
};

BeneathPath SplitBeneath(const std::string& root, const std::string& path) {
  std::string rootDir = root;
  if (!rootDir.empty() && rootDir.back() != '/') rootDir += '/';
  std::string relative;
  if (!root.empty() && path.starts_with(rootDir) && path.size() > rootDir.size()) {
    relative = path.substr(rootDir.size());
  } else {  // imported from elsewhere: beneath its own directory
    const size_t slash = path.rfind('/');
    rootDir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    relative = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  const size_t slash = relative.rfind('/');
  return {rootDir, slash == std::string::npos ? "." : relative.substr(0, slash),
          slash == std::string::npos ? relative : relative.substr(slash + 1)};
}

MessageOpen Refused(int error, const std::string& path) {
  if (error == ENOENT || error == ENOTDIR) return MessageOpen::Missing;
  if (error == ELOOP || error == EXDEV) return MessageOpen::NotRegular;
  RaiseSystemError(error, path);
}

}  // namespace

// The root's own path may hold links (the administrator chose it); nothing below it may.
UniqueFd OpenDirectoryBeneath(int root, const std::string& relative) {
  struct open_how how {};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return UniqueFd(static_cast<int>(::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how)));
}

MessageOpen OpenMessageBeneath(const std::string& root, const std::string& path, MessageFile& message) {
  const BeneathPath where = SplitBeneath(root, path);
  message.path = path;
  message.name = where.name;

  const UniqueFd rootFd(::open(where.rootDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd.valid()) return Refused(errno, where.rootDir);
  if (where.dirPart == "new" || where.dirPart.ends_with("/new")) {
    // A Maildir's tmp/ is reached later from the directory that holds this new/ at the scan.
    const std::string above = where.dirPart == "new" ? "." : where.dirPart.substr(0, where.dirPart.size() - 4);
    message.above = OpenDirectoryBeneath(rootFd.get(), above);
    if (!message.above.valid()) return Refused(errno, path);
    message.dir = OpenDirectoryBeneath(message.above.get(), "new");
  } else {
    message.dir = OpenDirectoryBeneath(rootFd.get(), where.dirPart);
  }
  if (!message.dir.valid()) return Refused(errno, path);
  // O_NONBLOCK: a FIFO in the message's place does not stall the open.
  message.file.reset(
      ::openat(message.dir.get(), message.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!message.file.valid()) return Refused(errno, path);
  if (::fstat(message.file.get(), &message.st) != 0) RaiseSystemError(errno, path);
  if (!S_ISREG(message.st.st_mode)) return MessageOpen::NotRegular;
  if (::fcntl(message.file.get(), F_SETFL, 0) != 0) RaiseSystemError(errno, path);
  return MessageOpen::Opened;
}

NameStep RemoveIfStillNamed(const MessageFile& message) {
  return RemoveIfStillNamed(message.dir.get(), message.name, message.st);
}

namespace {
NameStep SetAside(int dir, const std::string& name, const struct stat& like, std::string& away) {
  away = PrivateName(name);
  if (::renameat2(dir, name.c_str(), dir, away.c_str(), RENAME_NOREPLACE) != 0)
    return errno == ENOENT ? NameStep::Missing : NameStep::Failed;
  if (NamedFileIs(dir, away, like)) return NameStep::Done;
  ::renameat2(dir, away.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
  return NameStep::Replaced;
}
}  // namespace

NameStep RemoveIfStillNamed(int dir, const std::string& name, const struct stat& like) {
  std::string away;
  const NameStep step = SetAside(dir, name, like, away);
  if (step != NameStep::Done) return step;
  if (::unlinkat(dir, away.c_str(), 0) == 0) return NameStep::Done;
  const int error = errno;
  ::renameat2(dir, away.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
  errno = error;
  return NameStep::Failed;
}

NameStep SetAsideIfStillNamed(const MessageFile& message, std::string& aside) {
  return SetAside(message.dir.get(), message.name, message.st, aside);
}

bool PutBack(const MessageFile& message, const std::string& aside) {
  return ::renameat2(message.dir.get(), aside.c_str(), message.dir.get(), message.name.c_str(), RENAME_NOREPLACE) == 0;
}

NameStep ReplaceIfStillNamed(const MessageFile& message, int replacement) {
  const int dir = message.dir.get();
  const std::string aside = PrivateName(message.name);
  if (!LinkUnnamedFile(replacement, dir, aside)) return NameStep::Failed;
  if (::renameat2(dir, aside.c_str(), dir, message.name.c_str(), RENAME_EXCHANGE) != 0) {
    const int error = errno;
    ::unlinkat(dir, aside.c_str(), 0);
    errno = error;
    return error == ENOENT ? NameStep::Missing : NameStep::Failed;
  }
  if (NamedFileIs(dir, aside, message.st)) {
    ::unlinkat(dir, aside.c_str(), 0);  // the scanned message, now replaced
    return NameStep::Done;
  }
  ::renameat2(dir, aside.c_str(), dir, message.name.c_str(), RENAME_EXCHANGE);
  struct stat ours {};
  if (::fstat(replacement, &ours) == 0 && NamedFileIs(dir, aside, ours)) ::unlinkat(dir, aside.c_str(), 0);
  return NameStep::Replaced;
}

UniqueFd CreateUnnamedFile(int dirFd) { return UniqueFd(::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)); }

bool LinkUnnamedFile(int fd, int dirFd, const std::string& name) {
  // linkat with AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; the /proc link works for any owner.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace norvane
