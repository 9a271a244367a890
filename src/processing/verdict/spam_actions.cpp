#include "processing/verdict/spam_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "processing/verdict/maildir_actions.h"
#include "processing/verdict/message_copy.h"
#include "processing/verdict/points.h"
#include "tools/message_file.h"
#include "tools/paths.h"
#include "tools/unique_fd.h"
#include "tools/unique_file_name.h"

namespace norvane {

namespace {
bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool DeleteOverThreshold(const TIniRec& settings, const std::string& pointsText) {
  if (!settings.DoSpamDelPoints) return false;
  const std::optional<float> points = ParsePoints(pointsText);
  return points && *points >= static_cast<float>(settings.SpamDelPoints);
}

std::string ReplaceByOutput(const MessageFile& message, const std::string& outputFile) {
  const UniqueFd marked = CompleteCopy(message.dir.get(), outputFile, message);
  if (!marked.valid()) return "Mark action: Message copy failed!";
  switch (ReplaceIfStillNamed(message, marked.get())) {
    case NameStep::Done:
      return SyncDirectory(message.dir.get()) ? "Spam message marked." : "Mark action: File rename failed!";
    case NameStep::Replaced:
      return "Mark action: " + std::string(kReplacedDuringScan);
    case NameStep::Missing:
      return "Mark action: Error deleting message file!";
    case NameStep::Failed:
      break;
  }
  return "Mark action: File rename failed!";
}

// A new spam_<n> file in MoveDir holding the output.
PlacedCopy PlaceInMoveDir(const TIniRec& settings, const MessageFile& message, const std::string& outputFile) {
  PlacedCopy placed;
  // MoveDir is the root here: the copy is made and named in the directory itself.
  placed.dir.reset(::open(settings.MoveDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!placed.dir.valid()) return {};
  const UniqueFd copy = CompleteCopy(placed.dir.get(), outputFile, message);
  if (!copy.valid() || ::fstat(copy.get(), &placed.st) != 0) return {};
  placed.name = ClaimUniqueName(placed.dir.get(), "spam", settings.MessageExtention, [&](const std::string& n) {
    return LinkUnnamedFile(copy.get(), placed.dir.get(), n) ? 0 : errno;
  });
  placed.path = WithSlash(settings.MoveDir) + placed.name;
  return placed;
}
}  // namespace

std::string MarkAction(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                       const std::string& pointsText, OwnFiles* ownFiles) {
  if (!DeleteOverThreshold(settings, pointsText)) {
    return UsesMaildir(settings) ? MarkInMaildir(message, outputFile, ownFiles)
                                 : ReplaceByOutput(message, outputFile);
  }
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
  const PlacedCopy placed = UsesMaildir(settings) ? PlaceInMaildir(settings.MoveDir, message, outputFile)
                                                  : PlaceInMoveDir(settings, message, outputFile);
  if (placed.name.empty()) return "Message move failed!";
  if (!SyncDirectory(placed.dir.get())) {
    RemoveIfStillNamed(placed.dir.get(), placed.name, placed.st);
    return "Message move failed!";
  }
  // The message stays when it cannot be deleted, so the copy goes: one spam, one place.
  const std::string failed = RemoveMessage(message, "Move action: ");
  if (!failed.empty()) {
    RemoveIfStillNamed(placed.dir.get(), placed.name, placed.st);
    return failed;
  }
  if (ownFiles) ownFiles->add(placed.path);
  if (!Remove(outputFile)) return "Move action: Error deleting temp file!";
  return "Spam message moved.";
}

std::string DoSpamAction(const ProcessingContext& ctx, const MessageFile& message, const std::string& outputFile,
                         const std::string& pointsText) {
  switch (ctx.settings.SpamAction) {
    case kMarkAction:
      return MarkAction(ctx.settings, message, outputFile, pointsText, ctx.ownFiles);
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
