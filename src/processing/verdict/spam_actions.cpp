/*
 * Carries out the configured action on a message judged spam and returns the text that describes
 * the result. DoSpamAction first has the original kept and the output stamped where the action
 * calls for it, then hands over to one action. Marking and moving build a complete copy of the
 * output, claim it in the ledger while it is still unnamed, and register its path once it is in
 * place. Deleting claims without a copy. A failed step ends the action with its own text, while
 * the system's cause goes to reason.
 */
#include "processing/verdict/spam_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "processing/originals/originals_store.h"
#include "processing/verdict/maildir_actions.h"
#include "processing/verdict/message_copy.h"
#include "processing/verdict/own_folder.h"
#include "processing/verdict/points.h"
#include "store/message_file.h"
#include "store/unique_file_name.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"
#include "tools/unique_fd.h"

namespace norvane {

namespace {
bool Remove(const std::string& path, std::string* reason) {
  if (::unlink(path.c_str()) == 0) return true;
  Blame(reason, "delete", path);
  return false;
}

// Points that do not parse never delete, so such a message is marked instead. With SpamDelPoints
// at 10, "10.0" deletes, while "9.9" and an empty text do not.
bool DeleteOverThreshold(const TIniRec& settings, const std::string& pointsText) {
  if (!settings.DoSpamDelPoints) return false;
  const std::optional<float> points = ParsePoints(pointsText);
  return points && *points >= static_cast<float>(settings.SpamDelPoints);
}

// Used where the store is not a Maildir: the message keeps its name and only the file behind it
// changes. The copy is made in the message's own directory, because a file can take over a name
// only within one file system.
std::string ReplaceByOutput(const MessageFile& message, const std::string& outputFile, OwnFiles* ownFiles,
                            std::string* reason) {
  const std::string dirPath = DirectoryOf(message.path, message.name);
  struct stat ours {};
  const UniqueFd marked = CompleteCopy(message.dir.get(), dirPath, outputFile, message, reason, &ours);
  if (!marked.valid()) return "Mark action: Message copy failed!";
  if (!Claim(ownFiles, &ours)) return kLedgerRefused;
  switch (ReplaceIfStillNamed(message, marked.get())) {
    case NameStep::Done:
      // Registered before the flush, because the name already holds the marked file whether or not
      // the flush succeeds.
      if (ownFiles) ownFiles->add(message.path);
      return SyncDirectory(message.dir.get(), dirPath, reason) ? "Spam message marked."
                                                               : "Mark action: File rename failed!";
    case NameStep::Replaced:
      return "Mark action: " + std::string(kReplacedDuringScan);
    case NameStep::Missing:
      Blame(reason, "replace", message.path, ENOENT);
      return "Mark action: Error deleting message file!";
    case NameStep::Failed:
      Blame(reason, "replace", message.path);
      break;
  }
  return "Mark action: File rename failed!";
}

// A new spam_<n> file in MoveDir holding the output.
PlacedCopy PlaceInMoveDir(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                          OwnFiles* ownFiles, std::string* reason) {
  const std::string& moveDir = settings.MoveDir;
  PlacedCopy placed;
  // MoveDir is the root here: the copy is made and named in the directory itself.
  placed.dir.reset(::open(moveDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!placed.dir.valid()) {
    Blame(reason, "open", moveDir);
    return {};
  }
  const UniqueFd copy = CompleteCopy(placed.dir.get(), moveDir, outputFile, message, reason, &placed.st);
  // A refused claim and a failed copy look alike to the caller, an empty name; MoveAction asks
  // refused() to tell them apart.
  if (!copy.valid() || !Claim(ownFiles, &placed.st)) return {};
  int nameError = 0;
  // The callback saves errno at once, so the last attempt's error is still there for Blame after
  // ClaimUniqueName has given up.
  placed.name = ClaimUniqueName(placed.dir.get(), "spam", settings.MessageExtention, [&](const std::string& n) {
    nameError = LinkUnnamedFile(copy.get(), placed.dir.get(), n) ? 0 : errno;
    return nameError;
  });
  if (placed.name.empty()) {
    Blame(reason, "name a file in", moveDir, nameError);
    return {};
  }
  placed.path = WithSlash(moveDir) + placed.name;
  return placed;
}
}  // namespace

std::string MarkAction(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                       const std::string& pointsText, OwnFiles* ownFiles, std::string* reason) {
  if (!DeleteOverThreshold(settings, pointsText)) {
    return UsesMaildir(settings) ? MarkInMaildir(message, outputFile, ownFiles, reason)
                                 : ReplaceByOutput(message, outputFile, ownFiles, reason);
  }
  // There is no copy to identify, hence nullptr; a refusal still stops the action before either
  // file is removed.
  if (!Claim(ownFiles, nullptr)) return kLedgerRefused;
  // The output goes first: if that fails, the message has not been touched yet.
  if (!Remove(outputFile, reason)) return "Mark action: Error deleting temp file!";
  const std::string failed = RemoveMessage(message, "Mark action: ", reason);
  return failed.empty() ? "Message deleted." : failed;
}

std::string DeleteAction(const MessageFile& message, const std::string& outputFile, OwnFiles* ownFiles,
                         std::string* reason) {
  if (!Claim(ownFiles, nullptr)) return kLedgerRefused;
  // Here the message goes before the output, so the temp file error below means that the spam
  // itself is already deleted.
  const std::string failed = RemoveMessage(message, "Delete action: ", reason);
  if (!failed.empty()) return failed;
  if (!Remove(outputFile, reason)) return "Delete action: Error deleting temp file!";
  return "Spam message deleted.";
}

// Needs no claim, since the message is not touched and only the output is removed.
std::string IgnoreAction(const std::string& outputFile, std::string* reason) {
  return Remove(outputFile, reason) ? "Spam message ignored." : "Ignore action: Error deleting temp file!";
}

std::string MoveAction(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                       OwnFiles* ownFiles, std::string* reason) {
  // Spam delivered straight into the folder it would go to stays there, marked.
  if (MovesToOwnFolder(settings) && InOwnFolder(settings, message))
    return MarkInMaildir(message, outputFile, ownFiles, reason);
  // The copy is placed while the message is set aside: whatever cuts the move off, the start-up
  // clean-up finds the message in one place or the other, never in both.
  std::string aside;
  // From here on every exit must settle the hidden name, by PutBackSetAside or by DropSetAside.
  const std::string hidden = SetMessageAside(message, "Move action: ", aside, reason);
  if (!hidden.empty()) return hidden;
  // The own folder is tested first, because there MoveDir is a folder name inside the message's
  // Maildir and not a path to open.
  const PlacedCopy placed =
      MovesToOwnFolder(settings) ? PlaceInOwnFolder(settings, message, outputFile, ownFiles, reason)
      : UsesMaildir(settings)    ? PlaceInMaildir(settings.MoveDir, message, outputFile, ownFiles, reason)
                                 : PlaceInMoveDir(settings, message, outputFile, ownFiles, reason);
  if (placed.name.empty()) {
    PutBackSetAside(message, aside, reason);
    return ownFiles && ownFiles->refused() ? kLedgerRefused : "Message move failed!";
  }
  // The copy's directory entry must be on disk before the original is dropped, or a crash could
  // lose both.
  if (!SyncDirectory(placed.dir.get(), DirectoryOf(placed.path, placed.name), reason)) {
    // Comparing with placed.st limits the removal to this copy, should another file have taken its
    // name.
    RemoveIfStillNamed(placed.dir.get(), placed.name, placed.st);
    PutBackSetAside(message, aside, reason);
    return "Message move failed!";
  }
  // The message stays when it cannot be deleted, so the copy goes: one spam, one place.
  const std::string failed = DropSetAside(message, aside, "Move action: ", reason);
  // DropSetAside has already tried to give the message its name back, so only the copy is left to
  // withdraw.
  if (!failed.empty()) {
    RemoveIfStillNamed(placed.dir.get(), placed.name, placed.st);
    return failed;
  }
  // Registered only now, because each failure above withdraws the copy again.
  if (ownFiles) ownFiles->add(placed.path);
  // The move itself is complete at this point; a failure here concerns only the leftover output.
  if (!Remove(outputFile, reason)) return "Move action: Error deleting temp file!";
  return "Spam message moved.";
}

std::string DoSpamAction(const ProcessingContext& ctx, const MessageFile& message, const std::string& outputFile,
                         const std::string& pointsText, std::string* reason) {
  // Keep, then act: an action that changes or removes the message starts only once the original is on disk.
  const TSpamAction action = ctx.settings.SpamAction;
  const bool changes = action == kMarkAction || action == kDeleteAction || action == kMoveAction;
  // KeepOriginals at 0 turns keeping off, and ignoring spam needs no original kept. When keeping
  // fails, the output is discarded and the message stays as it was.
  if (changes && ctx.settings.KeepOriginals > 0 && !OriginalsStore(ctx.paths.StateDirectory()).keep(message, reason)) {
    ::unlink(outputFile.c_str());
    return "Spam action: Original could not be kept; message left alone.";
  }
  // Marked or moved spam proves itself Norvane's own, whatever becomes of the ledger.
  const bool copied = action == kMarkAction || action == kMoveAction;
  // The stamp goes into the output before the copy is made from it, so the copy carries it too. A
  // mark that becomes a deletion is stamped as well, since the threshold is looked at only in
  // MarkAction.
  if (copied && ctx.ownMark && !ctx.ownMark->stamp(outputFile, reason))
    return action == kMarkAction ? "Mark action: Message copy failed!" : "Message move failed!";
  switch (ctx.settings.SpamAction) {
    case kMarkAction:
      return MarkAction(ctx.settings, message, outputFile, pointsText, ctx.ownFiles, reason);
    case kDeleteAction:
      return DeleteAction(message, outputFile, ctx.ownFiles, reason);
    case kIgnoreAction:
      return IgnoreAction(outputFile, reason);
    case kMoveAction:
      return MoveAction(ctx.settings, message, outputFile, ctx.ownFiles, reason);
    default:
      // A value outside the four actions leaves both files in place and gives an empty result
      // text.
      return {};
  }
}

}  // namespace norvane
