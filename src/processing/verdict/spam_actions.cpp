#include "processing/verdict/spam_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "processing/verdict/points.h"
#include "tools/message_file.h"
#include "tools/unique_fd.h"
#include "tools/unique_file_name.h"
#include "tools/whole_file.h"

namespace norvane {

namespace {
constexpr size_t kCopyChunk = 64 * 1024;
constexpr const char* kReplaced = "Message file was replaced during the scan; left alone.";

bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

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

// Makes a new directory entry durable; file systems that cannot sync a directory have nothing to flush.
bool SyncDirectory(int dirFd) { return ::fsync(dirFd) == 0 || errno == EINVAL || errno == ENOTSUP; }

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

// The output as a complete unnamed file in dirFd with the message's owner, group and mode.
UniqueFd CompleteCopy(int dirFd, const std::string& outputFile, const MessageFile& message) {
  UniqueFd fd = CreateUnnamedFile(dirFd);
  if (!fd.valid() || !CopyAndSync(outputFile, fd.get()) || !TakeOwnerAndMode(fd.get(), message.st)) return UniqueFd();
  return fd;
}

std::string ReplaceByOutput(const MessageFile& message, const std::string& outputFile) {
  const UniqueFd marked = CompleteCopy(message.dir.get(), outputFile, message);
  if (!marked.valid()) return "Mark action: Message copy failed!";
  switch (ReplaceIfStillNamed(message, marked.get())) {
    case NameStep::Done:
      return SyncDirectory(message.dir.get()) ? "Spam message marked." : "Mark action: File rename failed!";
    case NameStep::Replaced:
      return "Mark action: " + std::string(kReplaced);
    case NameStep::Missing:
      return "Mark action: Error deleting message file!";
    case NameStep::Failed:
      break;
  }
  return "Mark action: File rename failed!";
}

// The message's name goes only while it names the scanned file; texts by the action's prefix.
std::string RemoveMessage(const MessageFile& message, const std::string& action) {
  switch (RemoveIfStillNamed(message)) {
    case NameStep::Done:
      return {};
    case NameStep::Replaced:
      return action + kReplaced;
    case NameStep::Missing:
    case NameStep::Failed:
      break;
  }
  return action + "Error deleting message file!";
}
}  // namespace

std::string MarkAction(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                       const std::string& pointsText) {
  if (!DeleteOverThreshold(settings, pointsText)) return ReplaceByOutput(message, outputFile);
  if (!Remove(outputFile)) return "Mark action: Error deleting temp file!";
  const std::string failed = RemoveMessage(message, "Mark action: ");
  return failed.empty() ? "Message deleted." : failed;
}

std::string DeleteAction(const MessageFile& message, const std::string& outputFile) {
  const std::string failed = RemoveMessage(message, "Delete action: ");
  if (!failed.empty()) return failed;
  if (!Remove(outputFile)) return "Delete action: Error deleting temp file!";
  return "Spam message deleted.";
}

std::string IgnoreAction(const std::string& outputFile) {
  return Remove(outputFile) ? "Spam message ignored." : "Ignore action: Error deleting temp file!";
}

std::string MoveAction(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                       OwnFiles* ownFiles) {
  // MoveDir is the root here: the copy is made and named in the directory itself.
  const UniqueFd dir(::open(settings.MoveDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return "Message move failed!";
  const UniqueFd copy = CompleteCopy(dir.get(), outputFile, message);
  if (!copy.valid()) return "Message move failed!";
  const std::string name = ClaimUniqueName(dir.get(), "spam", settings.MessageExtention, [&](const std::string& n) {
    return LinkUnnamedFile(copy.get(), dir.get(), n) ? 0 : errno;
  });
  if (name.empty()) return "Message move failed!";
  if (!SyncDirectory(dir.get())) {
    ::unlinkat(dir.get(), name.c_str(), 0);
    return "Message move failed!";
  }
  // The message stays when it cannot be deleted, so the copy goes: one spam, one place.
  const std::string failed = RemoveMessage(message, "Move action: ");
  if (!failed.empty()) {
    ::unlinkat(dir.get(), name.c_str(), 0);
    return failed;
  }
  if (ownFiles) ownFiles->add((settings.MoveDir.ends_with('/') ? settings.MoveDir : settings.MoveDir + '/') + name);
  if (!Remove(outputFile)) return "Move action: Error deleting temp file!";
  return "Spam message moved.";
}

std::string DoSpamAction(const ProcessingContext& ctx, const MessageFile& message, const std::string& outputFile,
                         const std::string& pointsText) {
  switch (ctx.settings.SpamAction) {
    case kMarkAction:
      return MarkAction(ctx.settings, message, outputFile, pointsText);
    case kDeleteAction:
      return DeleteAction(message, outputFile);
    case kIgnoreAction:
      return IgnoreAction(outputFile);
    case kMoveAction:
      return MoveAction(ctx.settings, message, outputFile, ctx.ownFiles);
    default:
      return {};
  }
}

}  // namespace norvane
