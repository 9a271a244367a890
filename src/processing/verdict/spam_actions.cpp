#include "processing/verdict/spam_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "processing/verdict/points.h"
#include "tools/unique_fd.h"
#include "tools/unique_file_name.h"

namespace norvane {

namespace {
constexpr size_t kCopyChunk = 64 * 1024;

bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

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
    if (!WriteAll(toFd, buffer, static_cast<size_t>(n))) return false;
  }
  return ::fsync(toFd) == 0;
}

// Closing reports the last write errors of some file systems, so its result counts.
bool Close(UniqueFd& fd) { return ::close(fd.release()) == 0; }

// Makes a new directory entry durable; file systems that cannot sync a directory have nothing to flush.
bool SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  return ::fsync(fd.get()) == 0 || errno == EINVAL || errno == ENOTSUP;
}

// The owner and group first: changing them clears set-id bits that the mode then restores.
bool TakeOwnerAndMode(int fd, const struct stat& like) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != like.st_uid || now.st_gid != like.st_gid) && ::fchown(fd, like.st_uid, like.st_gid) != 0)
    return false;
  return ::fchmod(fd, like.st_mode & 07777) == 0;
}

// A ".sa" left by an earlier run that was cut off is only a partial copy: the message itself was
// never touched, so the leftover is removed and the name claimed anew.
UniqueFd CreateMarkedCopy(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EEXIST || !Remove(path)) break;
  }
  return UniqueFd();
}

bool DeleteOverThreshold(const TIniRec& settings, const std::string& pointsText) {
  if (!settings.DoSpamDelPoints) return false;
  const std::optional<float> points = ParsePoints(pointsText);
  return points && *points >= static_cast<float>(settings.SpamDelPoints);
}

std::string ReplaceByOutput(const std::string& MessagePath, const std::string& outputFile) {
  struct stat message {};
  if (::lstat(MessagePath.c_str(), &message) != 0 || !S_ISREG(message.st_mode))
    return "Mark action: Error deleting message file!";
  const std::string marked = MessagePath + ".sa";
  UniqueFd fd = CreateMarkedCopy(marked);
  if (!fd.valid()) return "Mark action: Message copy failed!";
  if (!CopyAndSync(outputFile, fd.get()) || !TakeOwnerAndMode(fd.get(), message) || !Close(fd)) {
    Remove(marked);
    return "Mark action: Message copy failed!";
  }
  if (::rename(marked.c_str(), MessagePath.c_str()) != 0) {
    Remove(marked);
    return "Mark action: File rename failed!";
  }
  return "Spam message marked.";
}
}  // namespace

std::string MarkAction(const TIniRec& settings, const std::string& MessagePath, const std::string& outputFile,
                       const std::string& pointsText) {
  if (!DeleteOverThreshold(settings, pointsText)) return ReplaceByOutput(MessagePath, outputFile);
  if (!Remove(outputFile)) return "Mark action: Error deleting temp file!";
  if (!Remove(MessagePath)) return "Mark action: Error deleting message file!";
  return "Message deleted.";
}

std::string DeleteAction(const std::string& MessagePath, const std::string& outputFile) {
  if (!Remove(MessagePath)) return "Delete action: Error deleting message file!";
  if (!Remove(outputFile)) return "Delete action: Error deleting temp file!";
  return "Spam message deleted.";
}

std::string IgnoreAction(const std::string& outputFile) {
  return Remove(outputFile) ? "Spam message ignored." : "Ignore action: Error deleting temp file!";
}

std::string MoveAction(const TIniRec& settings, const std::string& MessagePath, const std::string& outputFile,
                       OwnFiles* ownFiles) {
  ClaimedFile moved = ClaimUniqueFile(settings.MoveDir, "spam", settings.MessageExtention);
  if (moved.path.empty()) return "Message move failed!";
  if (!CopyAndSync(outputFile, moved.fd.get()) || !Close(moved.fd) || !SyncDirectoryOf(moved.path)) {
    Remove(moved.path);
    return "Message move failed!";
  }
  // The message stays when it cannot be deleted, so the copy goes: one spam, one place.
  if (!Remove(MessagePath)) {
    Remove(moved.path);
    return "Move action: Error deleting message file!";
  }
  if (ownFiles) ownFiles->add(moved.path);
  if (!Remove(outputFile)) return "Move action: Error deleting temp file!";
  return "Spam message moved.";
}

std::string DoSpamAction(const ProcessingContext& ctx, const std::string& MessagePath, const std::string& outputFile,
                         const std::string& pointsText) {
  switch (ctx.settings.SpamAction) {
    case kSpamMark:
      return MarkAction(ctx.settings, MessagePath, outputFile, pointsText);
    case kSpamDelete:
      return DeleteAction(MessagePath, outputFile);
    case kSpamIgnore:
      return IgnoreAction(outputFile);
    case kSpamMove:
      return MoveAction(ctx.settings, MessagePath, outputFile, ctx.ownFiles);
    default:
      return {};
  }
}

}  // namespace norvane
