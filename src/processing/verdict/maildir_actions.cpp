#include "processing/verdict/maildir_actions.h"

#include <sys/stat.h>

#include "store/maildir_dirs.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"

namespace norvane {

namespace {
// The Maildir whose new/ is fresh, by path.
std::string MaildirOf(const std::string& fresh) {
  // Cutting the four characters of "/new" turns "/m/box/new" into "/m/box"; a path without that
  // ending gives the current directory.
  return fresh.ends_with("/new") ? fresh.substr(0, fresh.size() - 4) : ".";
}
}  // namespace

std::string MarkInMaildir(const MessageFile& message, const std::string& outputFile, OwnFiles* ownFiles,
                          std::string* reason) {
  const std::string freshPath = DirectoryOf(message.path, message.name);
  const std::string maildir = MaildirOf(freshPath);
  const std::string tmpPath = WithSlash(maildir) + "tmp";
  const UniqueFd tmp = OpenMaildirTmp(message);
  if (!tmp.valid()) {
    // Outside any new/ there is no tmp/ to blame: the result text says it all.
    if (message.above.valid()) Blame(reason, "open", tmpPath);
    return "Mark action: Message is not in a Maildir!";
  }
  struct stat ours {};
  const UniqueFd marked = CompleteCopy(tmp.get(), tmpPath, outputFile, message, reason, &ours);
  if (!marked.valid()) return "Mark action: Message copy failed!";
  if (!Claim(ownFiles, &ours)) return kLedgerRefused;
  // Delivered while the message is set aside: a kill at any moment leaves one of the two in new/.
  std::string aside;
  const std::string hidden = SetMessageAside(message, "Mark action: ", aside, reason);
  if (!hidden.empty()) return hidden;
  const int fresh = message.dir.get();
  const std::string name =
      DeliverToMaildir(marked.get(), maildir, tmp.get(), fresh, ReadMaildirName(message.name), reason);
  if (name.empty()) {
    PutBackSetAside(message, aside, reason);
    return "Mark action: File rename failed!";
  }
  if (!SyncDirectory(fresh, freshPath, reason)) {
    RemoveIfStillNamed(fresh, name, ours);
    PutBackSetAside(message, aside, reason);
    return "Mark action: File rename failed!";
  }
  const std::string failed = DropSetAside(message, aside, "Mark action: ", reason);
  if (!failed.empty()) {
    // One message, one copy: the marked one stays only in place of the scanned file.
    RemoveIfStillNamed(fresh, name, ours);
    return failed;
  }
  if (ownFiles) ownFiles->add(WithSlash(freshPath) + name);
  return "Spam message marked.";
}

PlacedCopy PlaceInMaildir(const std::string& moveDir, const MessageFile& message, const std::string& outputFile,
                          OwnFiles* ownFiles, std::string* reason) {
  MaildirDirs maildir;
  if (!OpenMaildirMaking(moveDir, maildir, reason)) return {};
  PlacedCopy placed;
  const UniqueFd copy = CompleteCopy(maildir.tmp.get(), WithSlash(moveDir) + "tmp", outputFile, message, reason,
                                     &placed.st);
  if (!copy.valid() || !Claim(ownFiles, &placed.st)) return {};
  placed.name = DeliverToMaildir(copy.get(), moveDir, maildir.tmp.get(), maildir.fresh.get(),
                                 ReadMaildirName(message.name), reason);
  placed.path = WithSlash(moveDir) + "new/" + placed.name;
  placed.dir = std::move(maildir.fresh);
  return placed;
}

}  // namespace norvane
