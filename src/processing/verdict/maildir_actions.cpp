#include "processing/verdict/maildir_actions.h"

#include <sys/stat.h>

#include "tools/maildir_dirs.h"
#include "tools/paths.h"

namespace norvane {

namespace {
// The delivered file's path: beside the message, whose path ends in its Maildir's new/.
std::string Beside(const MessageFile& message, const std::string& name) {
  return message.path.substr(0, message.path.rfind('/') + 1) + name;
}
}  // namespace

std::string MarkInMaildir(const MessageFile& message, const std::string& outputFile, OwnFiles* ownFiles) {
  const UniqueFd tmp = OpenMaildirTmp(message);
  if (!tmp.valid()) return "Mark action: Message is not in a Maildir!";
  const UniqueFd marked = CompleteCopy(tmp.get(), outputFile, message);
  struct stat ours {};
  if (!marked.valid() || ::fstat(marked.get(), &ours) != 0) return "Mark action: Message copy failed!";
  const int fresh = message.dir.get();
  const std::string name = DeliverToMaildir(marked.get(), tmp.get(), fresh, ReadMaildirName(message.name));
  if (name.empty() || !SyncDirectory(fresh)) {
    if (!name.empty()) RemoveIfStillNamed(fresh, name, ours);
    return "Mark action: File rename failed!";
  }
  const std::string failed = RemoveMessage(message, "Mark action: ");
  if (!failed.empty()) {
    // One message, one copy: the marked one stays only in place of the scanned file.
    RemoveIfStillNamed(fresh, name, ours);
    return failed;
  }
  if (ownFiles) ownFiles->add(Beside(message, name));
  return "Spam message marked.";
}

PlacedCopy PlaceInMaildir(const std::string& moveDir, const MessageFile& message, const std::string& outputFile) {
  MaildirDirs maildir;
  if (!OpenMaildirMaking(moveDir, maildir)) return {};
  const UniqueFd copy = CompleteCopy(maildir.tmp.get(), outputFile, message);
  PlacedCopy placed;
  if (!copy.valid() || ::fstat(copy.get(), &placed.st) != 0) return {};
  placed.name = DeliverToMaildir(copy.get(), maildir.tmp.get(), maildir.fresh.get(), ReadMaildirName(message.name));
  placed.path = WithSlash(moveDir) + "new/" + placed.name;
  placed.dir = std::move(maildir.fresh);
  return placed;
}

}  // namespace norvane
