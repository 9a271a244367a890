#include "processing/verdict/spam_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "processing/verdict/points.h"
#include "tools/message_file.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"
#include "tools/unique_fd.h"
#include "tools/unique_file_name.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
constexpr size_t kCopyChunk = 64 * 1024;
constexpr const char* kReplaced = "Message file was replaced during the scan; left alone.";

// Where a step failed, for the administrator: what was done to which file, and the system's word.
void Blame(std::string* reason, const char* doing, const std::string& file, int error = errno) {
  if (reason) *reason = SystemReasonText(doing, file, error);
}

// The directory that holds the message, as the administrator knows it.
std::string DirectoryOf(const MessageFile& message) {
  const std::string dir = message.path.substr(0, message.path.size() - message.name.size());
  return dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
}

bool Remove(const std::string& path, std::string* reason) {
  if (::unlink(path.c_str()) == 0) return true;
  Blame(reason, "delete", path);
  return false;
}

// Copies the regular file at from into toFd (a new file in the directory dirPath) and flushes it to disk.
bool CopyAndSync(const std::string& from, int toFd, const std::string& dirPath, std::string* reason) {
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
  if (::fsync(toFd) == 0) return true;
  Blame(reason, "write a file in", dirPath);
  return false;
}

// Makes a new directory entry durable; file systems that cannot sync a directory have nothing to flush.
bool SyncDirectory(int dirFd, const std::string& dirPath, std::string* reason) {
  if (::fsync(dirFd) == 0 || errno == EINVAL || errno == ENOTSUP) return true;
  Blame(reason, "flush", dirPath);
  return false;
}

// The owner and group first: changing them clears set-id bits that the mode then restores.
bool TakeOwnerAndMode(int fd, const struct stat& like) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != like.st_uid || now.st_gid != like.st_gid) && ::fchown(fd, like.st_uid, like.st_gid) != 0)
    return false;
  return ::fchmod(fd, like.st_mode & 07777) == 0;
}

bool DeleteOverThreshold(const TIniRec& settings, const std::string& pointsText) {
  if (!settings.DoSpamDelPoints) return false;
  const std::optional<float> points = ParsePoints(pointsText);
  return points && *points >= static_cast<float>(settings.SpamDelPoints);
}

// The output as a complete unnamed file in dirFd (dirPath) with the message's owner, group and mode.
UniqueFd CompleteCopy(int dirFd, const std::string& dirPath, const std::string& outputFile, const MessageFile& message,
                      std::string* reason) {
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
  return fd;
}

std::string ReplaceByOutput(const MessageFile& message, const std::string& outputFile, std::string* reason) {
  const std::string dirPath = DirectoryOf(message);
  const UniqueFd marked = CompleteCopy(message.dir.get(), dirPath, outputFile, message, reason);
  if (!marked.valid()) return "Mark action: Message copy failed!";
  switch (ReplaceIfStillNamed(message, marked.get())) {
    case NameStep::Done:
      return SyncDirectory(message.dir.get(), dirPath, reason) ? "Spam message marked."
                                                               : "Mark action: File rename failed!";
    case NameStep::Replaced:
      return "Mark action: " + std::string(kReplaced);
    case NameStep::Missing:
      Blame(reason, "replace", message.path, ENOENT);
      return "Mark action: Error deleting message file!";
    case NameStep::Failed:
      Blame(reason, "replace", message.path);
      break;
  }
  return "Mark action: File rename failed!";
}

// The message's name goes only while it names the scanned file; texts by the action's prefix.
std::string RemoveMessage(const MessageFile& message, const std::string& action, std::string* reason) {
  switch (RemoveIfStillNamed(message)) {
    case NameStep::Done:
      return {};
    case NameStep::Replaced:
      return action + kReplaced;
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

std::string MarkAction(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                       const std::string& pointsText, std::string* reason) {
  if (!DeleteOverThreshold(settings, pointsText)) return ReplaceByOutput(message, outputFile, reason);
  if (!Remove(outputFile, reason)) return "Mark action: Error deleting temp file!";
  const std::string failed = RemoveMessage(message, "Mark action: ", reason);
  return failed.empty() ? "Message deleted." : failed;
}

std::string DeleteAction(const MessageFile& message, const std::string& outputFile, std::string* reason) {
  const std::string failed = RemoveMessage(message, "Delete action: ", reason);
  if (!failed.empty()) return failed;
  if (!Remove(outputFile, reason)) return "Delete action: Error deleting temp file!";
  return "Spam message deleted.";
}

std::string IgnoreAction(const std::string& outputFile, std::string* reason) {
  return Remove(outputFile, reason) ? "Spam message ignored." : "Ignore action: Error deleting temp file!";
}

std::string MoveAction(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                       OwnFiles* ownFiles, std::string* reason) {
  // MoveDir is the root here: the copy is made and named in the directory itself.
  const std::string& moveDir = settings.MoveDir;
  const UniqueFd dir(::open(moveDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    Blame(reason, "open", moveDir);
    return "Message move failed!";
  }
  const UniqueFd copy = CompleteCopy(dir.get(), moveDir, outputFile, message, reason);
  if (!copy.valid()) return "Message move failed!";
  int nameError = 0;
  const std::string name = ClaimUniqueName(dir.get(), "spam", settings.MessageExtention, [&](const std::string& n) {
    nameError = LinkUnnamedFile(copy.get(), dir.get(), n) ? 0 : errno;
    return nameError;
  });
  if (name.empty()) {
    Blame(reason, "name a file in", moveDir, nameError);
    return "Message move failed!";
  }
  if (!SyncDirectory(dir.get(), moveDir, reason)) {
    ::unlinkat(dir.get(), name.c_str(), 0);
    return "Message move failed!";
  }
  // The message stays when it cannot be deleted, so the copy goes: one spam, one place.
  const std::string failed = RemoveMessage(message, "Move action: ", reason);
  if (!failed.empty()) {
    ::unlinkat(dir.get(), name.c_str(), 0);
    return failed;
  }
  if (ownFiles) ownFiles->add(WithSlash(moveDir) + name);
  if (!Remove(outputFile, reason)) return "Move action: Error deleting temp file!";
  return "Spam message moved.";
}

std::string DoSpamAction(const ProcessingContext& ctx, const MessageFile& message, const std::string& outputFile,
                         const std::string& pointsText, std::string* reason) {
  switch (ctx.settings.SpamAction) {
    case kMarkAction:
      return MarkAction(ctx.settings, message, outputFile, pointsText, reason);
    case kDeleteAction:
      return DeleteAction(message, outputFile, reason);
    case kIgnoreAction:
      return IgnoreAction(outputFile, reason);
    case kMoveAction:
      return MoveAction(ctx.settings, message, outputFile, ctx.ownFiles, reason);
    default:
      return {};
  }
}

}  // namespace norvane
