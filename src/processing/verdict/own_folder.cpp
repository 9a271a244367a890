#include "processing/verdict/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "store/maildir_folders.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"

namespace norvane {

namespace {
// Where a message lies in its Maildir, as paths below the watched directory.
struct MaildirPlace {
  std::string rootPath;      // the Maildir
  std::string rootRelative;  // the same below the watched directory; "." for the watched directory itself
  std::string folder;        // the folder whose new/ holds the message; empty for the Maildir's own new/
};

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::optional<MaildirPlace> PlaceOf(const std::string& watched, const MessageFile& message) {
  const std::string fresh = DirectoryOf(message.path, message.name);
  if (!fresh.ends_with("/new")) return std::nullopt;
  MaildirPlace place;
  place.rootPath = Parent(fresh);
  const std::string last = place.rootPath.substr(place.rootPath.rfind('/') + 1);
  if (IsMaildirFolderName(last)) {
    place.folder = last;
    place.rootPath = Parent(place.rootPath);
  }
  const std::string top = WithSlash(watched);
  const bool atTop = WithSlash(place.rootPath) == top;
  if (!atTop && !place.rootPath.starts_with(top)) return std::nullopt;
  place.rootRelative = atTop ? std::string(".") : place.rootPath.substr(top.size());
  return place;
}

bool SameDirectory(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The Maildir's directory, only while the message's folder is still in it.
UniqueFd OpenMaildirOf(const TIniRec& settings, const MessageFile& message, const MaildirPlace& place,
                       std::string* reason) {
  const UniqueFd watched(::open(settings.DirToMonitor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  UniqueFd root = watched.valid() ? OpenDirectoryBeneath(watched.get(), place.rootRelative) : UniqueFd();
  struct stat folder {};
  struct stat opened {};
  if (!root.valid() || ::fstat(message.above.get(), &opened) != 0) {
    Blame(reason, "open", place.rootPath);
    return UniqueFd();
  }
  const bool found = place.folder.empty()
                         ? ::fstat(root.get(), &folder) == 0
                         : ::fstatat(root.get(), place.folder.c_str(), &folder, AT_SYMLINK_NOFOLLOW) == 0;
  if (found && SameDirectory(folder, opened)) return root;
  // Swapped since the scan: nobody can say whose Maildir this is now.
  Blame(reason, "find the Maildir of", message.path, found ? ESTALE : errno);
  return UniqueFd();
}
}  // namespace

bool InOwnFolder(const TIniRec& settings, const MessageFile& message) {
  const std::optional<MaildirPlace> place = PlaceOf(settings.DirToMonitor, message);
  return place && place->folder == settings.MoveDir;
}

PlacedCopy PlaceInOwnFolder(const TIniRec& settings, const MessageFile& message, const std::string& outputFile,
                            OwnFiles* ownFiles, std::string* reason) {
  const std::optional<MaildirPlace> place = PlaceOf(settings.DirToMonitor, message);
  if (!place || !message.above.valid()) {
    Blame(reason, "find the Maildir of", message.path, EINVAL);
    return {};
  }
  const UniqueFd root = OpenMaildirOf(settings, message, *place, reason);
  if (!root.valid()) return {};
  const std::string& folder = settings.MoveDir;
  const std::string folderPath = WithSlash(place->rootPath) + folder;
  // Listed before it is made: a crash between the two steps leaves a folder its owner can see.
  struct stat st {};
  if (::fstatat(root.get(), folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
      !SubscribeMaildirFolder(root.get(), place->rootPath, folder, reason))
    return {};
  MaildirDirs junk;
  if (!OpenMaildirFolderMaking(root.get(), place->rootPath, folder, junk, reason)) return {};
  PlacedCopy placed;
  const UniqueFd copy = CompleteCopy(junk.tmp.get(), folderPath + "/tmp", outputFile, message, reason, &placed.st);
  if (!copy.valid() || !Claim(ownFiles, &placed.st)) return {};
  placed.name =
      DeliverToMaildir(copy.get(), folderPath, junk.tmp.get(), junk.fresh.get(), ReadMaildirName(message.name), reason);
  placed.path = folderPath + "/new/" + placed.name;
  placed.dir = std::move(junk.fresh);
  return placed;
}

}  // namespace norvane
