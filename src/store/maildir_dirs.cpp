#include "store/maildir_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tools/norvane_error.h"
#include "tools/paths.h"

namespace norvane {

namespace {
// Names made by other deliveries at the same microsecond are taken; a few tries find a free one.
constexpr int kNameTries = 8;
constexpr size_t kReadChunk = 64 * 1024;

// The size the file has once every LF without a CR before it is written as CR LF.
bool CrlfSize(int fd, std::int64_t& size) {
  char buffer[kReadChunk];
  // Kept across reads, so a CR that ends one chunk still pairs with an LF that begins the next.
  char previous = '\0';
  size = 0;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t i = 0; i < n; ++i) {
      // The bytes a, LF, b, CR, LF are 5 with one bare LF, so size ends at 6.
      if (buffer[i] == '\n' && previous != '\r') ++size;
      previous = buffer[i];
    }
    size += n;
    at += n;
  }
}

// The subdirectory name of parent, made when missing; a link or anything but a directory there is refused.
UniqueFd OpenOrMakeDirectory(int parent, const std::string& parentPath, const char* name, const struct stat& owner,
                             mode_t mode, std::string* reason) {
  const bool made = ::mkdirat(parent, name, mode) == 0;
  UniqueFd dir;
  if (made || errno == EEXIST) dir.reset(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The owner first: changing it clears set-id bits that the mode then restores.
  if (dir.valid() &&
      (!made || (::fchown(dir.get(), owner.st_uid, owner.st_gid) == 0 && ::fchmod(dir.get(), mode) == 0)))
    return dir;
  Blame(reason, "make or open", WithSlash(parentPath) + name);
  return UniqueFd();
}
}  // namespace

UniqueFd OpenMaildirTmp(const MessageFile& message) {
  if (!message.above.valid()) return UniqueFd();
  return OpenDirectoryBeneath(message.above.get(), "tmp");
}

bool OpenMaildirMaking(const std::string& path, MaildirDirs& maildir, std::string* reason) {
  const UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat owner {};
  if (!dir.valid() || ::fstat(dir.get(), &owner) != 0) {
    Blame(reason, "open", path);
    return false;
  }
  return OpenMaildirDirsMaking(dir.get(), path, owner, 0700, maildir, reason);
}

bool OpenMaildirDirsMaking(int dir, const std::string& path, const struct stat& owner, mode_t mode,
                           MaildirDirs& maildir, std::string* reason) {
  maildir.tmp = OpenOrMakeDirectory(dir, path, "tmp", owner, mode, reason);
  if (!maildir.tmp.valid()) return false;
  maildir.fresh = OpenOrMakeDirectory(dir, path, "new", owner, mode, reason);
  if (!maildir.fresh.valid()) return false;
  return OpenOrMakeDirectory(dir, path, "cur", owner, mode, reason).valid();
}

std::string DeliverToMaildir(int fd, const std::string& maildir, int tmpDir, int newDir, const MaildirNameTraits& like,
                             std::string* reason) {
  const std::string tmpPath = WithSlash(maildir) + "tmp";
  struct stat st {};
  std::int64_t crlfSize = 0;
  if (::fstat(fd, &st) != 0 || !CrlfSize(fd, crlfSize)) {
    Blame(reason, "read a file in", tmpPath);
    return {};
  }
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    const std::string name = NewMaildirName(like, st.st_size, crlfSize);
    if (!LinkUnnamedFile(fd, tmpDir, name)) {
      // Saved first, because the call to Blame may change errno before the test for EEXIST.
      const int error = errno;
      Blame(reason, "name a file in", tmpPath, error);
      if (error == EEXIST) continue;
      return {};
    }
    if (::renameat2(tmpDir, name.c_str(), newDir, name.c_str(), RENAME_NOREPLACE) == 0) return name;
    const int error = errno;
    Blame(reason, "rename a file into", WithSlash(maildir) + "new", error);
    // st was read before the file had a name, but the check compares only device and inode, which
    // linking and renaming leave as they were.
    RemoveIfStillNamed(tmpDir, name, st);
    if (error != EEXIST) return {};
  }
  return {};
}

}  // namespace norvane
