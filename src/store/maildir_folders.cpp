#include "store/maildir_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "store/message_file.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
constexpr const char* kSubscriptions = "subscriptions";
// The mail server's own mark of a Maildir++ folder.
constexpr const char* kFolderMark = "maildirfolder";
// A list of folder names; anything larger is not one, and is not read into memory.
constexpr off_t kMaxSubscriptions = 1024 * 1024;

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
  const std::string tmpPath = WithSlash(rootPath) + "tmp";
  const std::string line = folder.substr(1);
  struct stat like {};
  std::string text;
  const UniqueFd old(::openat(root, kSubscriptions, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (old.valid()) {
    // A second name elsewhere would make its file's content and owner ours to copy here.
    if (::fstat(old.get(), &like) != 0 || !S_ISREG(like.st_mode) || like.st_nlink != 1 ||
        like.st_size > kMaxSubscriptions) {
      Blame(reason, "read", path, like.st_mode == 0 ? errno : like.st_size > kMaxSubscriptions ? EFBIG : EINVAL);
      return false;
    }
    const std::optional<std::string> read = ReadAllFrom(old.get());
    if (!read) {
      Blame(reason, "read", path);
      return false;
    }
    text = *read;
    if (HasLine(text, line)) return true;
  } else if (errno != ENOENT || !StatOf(root, "cur", like)) {
    Blame(reason, "read", path);
    return false;
  } else {
    like.st_mode = 0600;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += line + "\n";
  const UniqueFd tmp = OpenDirectoryBeneath(root, "tmp");
  const UniqueFd fresh = tmp.valid() ? CreateUnnamedFile(tmp.get()) : UniqueFd();
  if (!fresh.valid() || !WriteAll(fresh.get(), text) || ::fchown(fresh.get(), like.st_uid, like.st_gid) != 0 ||
      ::fchmod(fresh.get(), like.st_mode & 07777) != 0 || ::fsync(fresh.get()) != 0) {
    Blame(reason, "write a file in", tmpPath);
    return false;
  }
  const std::string name = PrivateName(kSubscriptions);
  if (!LinkUnnamedFile(fresh.get(), tmp.get(), name)) {
    Blame(reason, "name a file in", tmpPath);
    return false;
  }
  if (::renameat(tmp.get(), name.c_str(), root, kSubscriptions) != 0) {
    Blame(reason, "replace", path);
    ::unlinkat(tmp.get(), name.c_str(), 0);
    return false;
  }
  if (::fsync(root) == 0 || errno == EINVAL) return true;
  Blame(reason, "flush", rootPath);
  return false;
}

}  // namespace norvane
