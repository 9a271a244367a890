#include "store/maildir_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "store/message_file.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
constexpr const char* kSubscriptions = "subscriptions";
// The mail server's own mark of a Maildir++ folder.
constexpr const char* kFolderMark = "maildirfolder";
constexpr const char* kSubscriptionsLock = "subscriptions.lock";
// A list of folder names; anything larger is not one, and is not read into memory.
constexpr off_t kMaxSubscriptions = 1024 * 1024;
// A lock older than this was left by a process that died (the mail server waits as long).
constexpr std::time_t kStaleLockSeconds = 30;

bool StatOf(int dir, const char* name, struct stat& st) { return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0; }

// What is left of a folder that was not renamed into place.
void RemoveUnplacedFolder(int tmp, const std::string& name) {
  const UniqueFd dir(::openat(tmp, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.valid()) {
    ::unlinkat(dir.get(), kFolderMark, 0);
    for (const char* sub : {"tmp", "new", "cur"}) ::unlinkat(dir.get(), sub, AT_REMOVEDIR);
  }
  ::unlinkat(tmp, name.c_str(), AT_REMOVEDIR);
}

// Builds the complete folder under name in tmp (tmpPath), owned and moded like.
bool BuildFolder(int tmp, const std::string& tmpPath, const std::string& name, const struct stat& like,
                 std::string* reason) {
  const std::string path = WithSlash(tmpPath) + name;
  const mode_t mode = like.st_mode & 07777;
  if (::mkdirat(tmp, name.c_str(), 0700) != 0) {
    Blame(reason, "make", path);
    return false;
  }
  const UniqueFd dir(::openat(tmp, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  MaildirDirs inner;
  if (!dir.valid() || !OpenMaildirDirsMaking(dir.get(), path, like, mode, inner, reason)) {
    if (!dir.valid()) Blame(reason, "open", path);
    return false;
  }
  const UniqueFd mark(::openat(dir.get(), kFolderMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!mark.valid() || ::fchown(mark.get(), like.st_uid, like.st_gid) != 0 ||
      ::fchown(dir.get(), like.st_uid, like.st_gid) != 0 || ::fchmod(dir.get(), mode) != 0 || ::fsync(dir.get()) != 0) {
    Blame(reason, "make", path);
    return false;
  }
  return true;
}

bool MakeFolder(int root, const std::string& rootPath, const std::string& folder, std::string* reason) {
  const std::string tmpPath = WithSlash(rootPath) + "tmp";
  struct stat like {};
  if (!StatOf(root, "cur", like)) {
    Blame(reason, "read", WithSlash(rootPath) + "cur");
    return false;
  }
  const UniqueFd tmp = OpenDirectoryBeneath(root, "tmp");
  if (!tmp.valid()) {
    Blame(reason, "open", tmpPath);
    return false;
  }
  const std::string name = PrivateName(folder);
  if (!BuildFolder(tmp.get(), tmpPath, name, like, reason)) {
    RemoveUnplacedFolder(tmp.get(), name);
    return false;
  }
  if (::renameat2(tmp.get(), name.c_str(), root, folder.c_str(), RENAME_NOREPLACE) != 0) {
    // Made meanwhile by the mail server or another scan: theirs is the folder.
    const bool theirs = errno == EEXIST;
    if (!theirs) Blame(reason, "make", WithSlash(rootPath) + folder);
    RemoveUnplacedFolder(tmp.get(), name);
    return theirs;
  }
  // The spam delivered into the folder is only as lasting as the folder's own name.
  if (::fsync(root) == 0 || errno == EINVAL) return true;
  Blame(reason, "flush", rootPath);
  return false;
}

// Whether a line of text is exactly line.
bool HasLine(const std::string& text, const std::string& line) {
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, end - at, line) == 0 && end - at == line.size()) return true;
    at = end + 1;
  }
  return false;
}

// The mail server's own lock on the list, which holds the new list until it is renamed over the
// old one: taken only when nobody holds it, or when whoever took it died long ago.
UniqueFd LockSubscriptions(int root) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd lock(::openat(root, kSubscriptionsLock, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (lock.valid() || errno != EEXIST || !StatOf(root, kSubscriptionsLock, st) ||
        std::time(nullptr) - st.st_mtime < kStaleLockSeconds)
      return lock;
    ::unlinkat(root, kSubscriptionsLock, 0);
  }
  return UniqueFd();
}

// The list as it stands (empty when there is none yet) and the owner and mode its successor takes:
// the old list's, or for a first one cur/'s owner with mode 0600.
bool ReadSubscriptions(int root, const std::string& path, std::string& text, struct stat& like, std::string* reason) {
  const UniqueFd old(::openat(root, kSubscriptions, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!old.valid()) {
    if (errno != ENOENT || !StatOf(root, "cur", like)) {
      Blame(reason, "read", path);
      return false;
    }
    like.st_mode = 0600;
    return true;
  }
  // A second name elsewhere would make its file's content and owner ours to copy here.
  if (::fstat(old.get(), &like) != 0 || !S_ISREG(like.st_mode) || like.st_nlink != 1 ||
      like.st_size > kMaxSubscriptions) {
    Blame(reason, "read", path, like.st_mode == 0 ? errno : like.st_size > kMaxSubscriptions ? EFBIG : EINVAL);
    return false;
  }
  std::optional<std::string> read = ReadAllFrom(old.get());
  if (!read) {
    Blame(reason, "read", path);
    return false;
  }
  text = std::move(*read);
  return true;
}
}  // namespace

bool OpenMaildirFolderMaking(int root, const std::string& rootPath, const std::string& folder, MaildirDirs& dirs,
                             std::string* reason) {
  const std::string path = WithSlash(rootPath) + folder;
  struct stat st {};
  if (!StatOf(root, folder.c_str(), st)) {
    if (errno != ENOENT) {
      Blame(reason, "open", path);
      return false;
    }
    if (!MakeFolder(root, rootPath, folder, reason)) return false;
  }
  const UniqueFd dir(::openat(root, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0) {
    Blame(reason, "open", path);
    return false;
  }
  // A folder the mail server made lacks nothing; one that does gets what it lacks like its own.
  return OpenMaildirDirsMaking(dir.get(), path, st, st.st_mode & 07777, dirs, reason);
}

bool SubscribeMaildirFolder(int root, const std::string& rootPath, const std::string& folder, std::string* reason) {
  const std::string path = WithSlash(rootPath) + kSubscriptions;
  const UniqueFd lock = LockSubscriptions(root);
  if (!lock.valid()) {
    Blame(reason, "lock", path);
    return false;
  }
  const std::string line = folder.substr(1);
  std::string text;
  struct stat like {};
  bool done = ReadSubscriptions(root, path, text, like, reason);
  if (done && HasLine(text, line)) {
    ::unlinkat(root, kSubscriptionsLock, 0);
    return true;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += line + "\n";
  if (done && (!WriteAll(lock.get(), text) || ::fchown(lock.get(), like.st_uid, like.st_gid) != 0 ||
               ::fchmod(lock.get(), like.st_mode & 07777) != 0 || ::fsync(lock.get()) != 0)) {
    Blame(reason, "write", path + ".lock");
    done = false;
  }
  if (done && ::renameat(root, kSubscriptionsLock, root, kSubscriptions) != 0) {
    Blame(reason, "replace", path);
    done = false;
  }
  if (!done) {
    ::unlinkat(root, kSubscriptionsLock, 0);
    return false;
  }
  if (::fsync(root) == 0 || errno == EINVAL) return true;
  Blame(reason, "flush", rootPath);
  return false;
}

}  // namespace norvane
