/*
 * Turns SpamAssassin's output into a finished file that has no name yet, and removes or hides the
 * name of the scanned message. CompleteCopy fills and flushes the unnamed file, gives it the
 * message's owner and mode and hands back its descriptor, so the caller decides when it becomes
 * visible. SetMessageAside yields the hidden name that a later DropSetAside or PutBackSetAside
 * needs. The steps that remove or hide a name return empty text on success.
 */
#include "processing/verdict/message_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/norvane_error.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
constexpr size_t kCopyChunk = 64 * 1024;

// Copies the regular file at from into toFd (a new file in the directory dirPath) and flushes it to disk.
bool CopyAndSync(const std::string& from, int toFd, const std::string& dirPath, std::string* reason) {
  // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps the open from waiting on a
  // FIFO without a writer, which the S_ISREG test then turns away.
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0) {
    Blame(reason, "read", from);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Blame(reason, "read", from, EINVAL);
    return false;
  }
  char buffer[kCopyChunk];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Blame(reason, "read", from);
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(toFd, std::string_view(buffer, static_cast<size_t>(n)))) {
      Blame(reason, "write a file in", dirPath);
      return false;
    }
  }
  // Flushed while still unnamed, so a name given later does not stand for contents that a crash
  // could lose.
  if (::fsync(toFd) == 0) return true;
  Blame(reason, "write a file in", dirPath);
  return false;
}

// The owner and group first: changing them clears set-id bits that the mode then restores.
bool TakeOwnerAndMode(int fd, const struct stat& like) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != like.st_uid || now.st_gid != like.st_gid) && ::fchown(fd, like.st_uid, like.st_gid) != 0)
    return false;
  // The mask drops the file type bits: a message with st_mode 0100640 gives the copy 0640.
  return ::fchmod(fd, like.st_mode & 07777) == 0;
}
}  // namespace

// Expects path to end in name. "/m/new/a" with "a" leaves "/m/new/" and then "/m/new"; "/a" leaves
// "/", which keeps its slash.
std::string DirectoryOf(const std::string& path, const std::string& name) {
  const std::string dir = path.substr(0, path.size() - name.size());
  return dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
}

UniqueFd CompleteCopy(int dirFd, const std::string& dirPath, const std::string& outputFile, const MessageFile& message,
                      std::string* reason, struct stat* made) {
  UniqueFd fd = CreateUnnamedFile(dirFd);
  if (!fd.valid()) {
    Blame(reason, "create a file in", dirPath);
    return UniqueFd();
  }
  if (!CopyAndSync(outputFile, fd.get(), dirPath, reason)) return UniqueFd();
  if (!TakeOwnerAndMode(fd.get(), message.st)) {
    Blame(reason, "give the message's owner and mode to a file in", dirPath);
    return UniqueFd();
  }
  // Read last, so that size, owner and mode are already those of the finished copy.
  if (made && ::fstat(fd.get(), made) != 0) {
    Blame(reason, "read a file in", dirPath);
    return UniqueFd();
  }
  return fd;
}

bool SyncDirectory(int dirFd, const std::string& dirPath, std::string* reason) {
  if (::fsync(dirFd) == 0 || errno == EINVAL || errno == ENOTSUP) return true;
  Blame(reason, "flush", dirPath);
  return false;
}

namespace {
// Replaced sets no reason, since its text already says what happened; Missing names ENOENT itself.
std::string NameStepText(NameStep step, const MessageFile& message, const std::string& action, std::string* reason) {
  switch (step) {
    case NameStep::Done:
      return {};
    case NameStep::Replaced:
      return action + kReplacedDuringScan;
    case NameStep::Missing:
      Blame(reason, "delete", message.path, ENOENT);
      break;
    case NameStep::Failed:
      Blame(reason, "delete", message.path);
      break;
  }
  return action + "Error deleting message file!";
}
}  // namespace

std::string RemoveMessage(const MessageFile& message, const std::string& action, std::string* reason) {
  return NameStepText(RemoveIfStillNamed(message), message, action, reason);
}

std::string SetMessageAside(const MessageFile& message, const std::string& action, std::string& aside,
                            std::string* reason) {
  return NameStepText(SetAsideIfStillNamed(message, aside), message, action, reason);
}

std::string DropSetAside(const MessageFile& message, const std::string& aside, const std::string& action,
                         std::string* reason) {
  if (::unlinkat(message.dir.get(), aside.c_str(), 0) == 0) return {};
  Blame(reason, "delete", message.path);
  // Passing nullptr keeps the failed deletion as the reported reason, even when giving the name
  // back fails too.
  PutBackSetAside(message, aside, nullptr);
  return action + "Error deleting message file!";
}

void PutBackSetAside(const MessageFile& message, const std::string& aside, std::string* reason) {
  if (!PutBack(message, aside)) Blame(reason, "give its name back to", message.path);
}

}  // namespace norvane
