#include "processing/verdict/message_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/whole_file.h"

namespace norvane {

namespace {
constexpr size_t kCopyChunk = 64 * 1024;

// Copies the regular file at from into toFd and flushes it to disk.
bool CopyAndSync(const std::string& from, int toFd) {
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char buffer[kCopyChunk];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!WriteAll(toFd, std::string_view(buffer, static_cast<size_t>(n)))) return false;
  }
  return ::fsync(toFd) == 0;
}

// The owner and group first: changing them clears set-id bits that the mode then restores.
bool TakeOwnerAndMode(int fd, const struct stat& like) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != like.st_uid || now.st_gid != like.st_gid) && ::fchown(fd, like.st_uid, like.st_gid) != 0)
    return false;
  return ::fchmod(fd, like.st_mode & 07777) == 0;
}
}  // namespace

UniqueFd CompleteCopy(int dirFd, const std::string& outputFile, const MessageFile& message) {
  UniqueFd fd = CreateUnnamedFile(dirFd);
  if (!fd.valid() || !CopyAndSync(outputFile, fd.get()) || !TakeOwnerAndMode(fd.get(), message.st)) return UniqueFd();
  return fd;
}

bool SyncDirectory(int dirFd) { return ::fsync(dirFd) == 0 || errno == EINVAL || errno == ENOTSUP; }

std::string RemoveMessage(const MessageFile& message, const std::string& action) {
  switch (RemoveIfStillNamed(message)) {
    case NameStep::Done:
      return {};
    case NameStep::Replaced:
      return action + kReplacedDuringScan;
    case NameStep::Missing:
    case NameStep::Failed:
      break;
  }
  return action + "Error deleting message file!";
}

}  // namespace norvane
