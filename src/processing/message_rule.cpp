/*
 * Decides by name and place whether a file is a message, and which subdirectories a walk enters.
 * The cheap name test comes first; the disk is consulted only for Maildirs.
 */
#include "processing/message_rule.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace norvane {

namespace {
bool IsRealDirectory(int dirFd, const std::string& path) {
  struct stat st {};
  // Without following links, a link to a directory reports itself as a link and fails the
  // directory test.
  return ::fstatat(dirFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

MessageRule MessageRule::Of(const TIniRec& settings) {
  return {UsesMaildir(settings), settings.MonitorSubDirs != 0, settings.MessageExtention};
}

bool MessageRule::nameFits(const std::string& name) const {
  if (maildir) return !name.empty() && !name.starts_with('.');
  const size_t dot = name.find_last_of('.');
  // The comparison includes the dot and respects case: "a.b.eml" fits ".eml" but not "eml" or
  // ".EML".
  return dot != std::string::npos && name.compare(dot, std::string::npos, extension) == 0;
}

bool MessageRule::isMessage(const std::string& watched, const std::string& relative) const {
  const size_t slash = relative.find_last_of('/');
  const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (!nameFits(name)) return false;
  if (!maildir) return true;
  if (slash == std::string::npos) return false;
  const std::string dir = relative.substr(0, slash);
  // The directory holding new/ must itself be a Maildir. For "lists/new" the last four characters
  // are cut, which leaves "lists" below the watched directory.
  std::string maildirPath;
  if (dir == "new")
    maildirPath = watched;
  else if (subtree && dir.ends_with("/new"))
    maildirPath = watched + "/" + dir.substr(0, dir.size() - 4);
  else
    return false;
  return IsMaildir(AT_FDCWD, maildirPath);
}

bool MessageRule::enters(bool isMaildir, const std::string& name) const {
  // Outside a Maildir the names new, cur and tmp are ordinary and follow the subtree setting.
  if (maildir && isMaildir) {
    if (name == "new") return true;
    if (name == "cur" || name == "tmp") return false;
  }
  return subtree;
}

bool IsMaildir(int dirFd, const std::string& dir) {
  return IsRealDirectory(dirFd, dir + "/new") && IsRealDirectory(dirFd, dir + "/cur") &&
         IsRealDirectory(dirFd, dir + "/tmp");
}

}  // namespace norvane
