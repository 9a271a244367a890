/*
 * Turns a chosen path into one the engine can take. A path already below the watched root comes
 * back unchanged; any other file is copied in, with the owner and mode worked out before the copy
 * starts. The copy is made complete through a descriptor and gets its name only after that, so a
 * watcher does not meet half a message. The last step syncs the directory, and the new path is
 * returned only when that worked.
 */
#include "desktop/import_copy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "processing/message_rule.h"
#include "processing/verdict/message_copy.h"
#include "store/maildir_dirs.h"
#include "store/message_file.h"
#include "tools/norvane_error.h"
#include "tools/paths.h"
#include "store/unique_file_name.h"

namespace norvane {

namespace {

[[noreturn]] void Fail(const std::string& reason, const std::string& path) {
  throw NorvaneError(reason.empty() ? "Cannot import \"" + path + "\"." : reason);
}

// The copy named in the watched directory itself; its name, or empty with the reason.
std::string NameInRoot(const TIniRec& settings, int root, int copy, std::string& reason) {
  int error = 0;
  // The callback hands each attempt's errno to ClaimUniqueName and keeps it in error too, so that
  // Blame can name the cause of the last failed attempt.
  const std::string name = ClaimUniqueName(root, "import", settings.MessageExtention, [&](const std::string& n) {
    error = LinkUnnamedFile(copy, root, n) ? 0 : errno;
    return error;
  });
  if (name.empty()) Blame(&reason, "name a file in", settings.DirToMonitor, error);
  return name;
}

}  // namespace

std::optional<std::string> ImportedFile(const TIniRec& settings, const std::string& path) {
  struct stat original {};
  if (::lstat(path.c_str(), &original) != 0) {
    if (errno == ENOENT) return std::nullopt;
    RaiseSystemError(errno, path);
  }
  const std::string rootPath = WithSlash(settings.DirToMonitor);
  // The slash at the end keeps "/mail/in2/a" from passing as part of "/mail/in"; the size test
  // rules out the root itself.
  if (path.starts_with(rootPath) && path.size() > rootPath.size()) return path;
  // The root as the administrator named it, links and all, as the watcher takes it.
  const UniqueFd root(::open(settings.DirToMonitor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) RaiseSystemError(errno, settings.DirToMonitor);
  int dir = root.get();  // where the copy is named
  std::string dirPath = settings.DirToMonitor;
  MaildirDirs maildir;
  if (UsesMaildir(settings)) {
    if (!IsMaildir(root.get(), "."))
      throw NorvaneError("Cannot import \"" + path + "\": " + settings.DirToMonitor + " is not a Maildir.");
    maildir = {OpenDirectoryBeneath(root.get(), "tmp"), OpenDirectoryBeneath(root.get(), "new")};
    if (!maildir.tmp.valid() || !maildir.fresh.valid()) RaiseSystemError(errno, settings.DirToMonitor);
    dir = maildir.fresh.get();
    dirPath = rootPath + "new";
  }
  // A message of the store: owned like the directory that holds it, read and write bits from the file.
  MessageFile like;
  like.path = path;
  if (::fstat(dir, &like.st) != 0) RaiseSystemError(errno, dirPath);
  // Replaces the directory's own mode, which fstat just filled in: a file of 0755 gives 0644.
  like.st.st_mode = original.st_mode & 0666;
  std::string reason;
  struct stat made {};
  const UniqueFd copy = maildir.tmp.valid()
                            ? CompleteCopy(maildir.tmp.get(), rootPath + "tmp", path, like, &reason, &made)
                            : CompleteCopy(dir, dirPath, path, like, &reason, &made);
  if (!copy.valid()) Fail(reason, path);
  const std::string name = maildir.tmp.valid() ? DeliverToMaildir(copy.get(), settings.DirToMonitor, maildir.tmp.get(),
                                                                  dir, MaildirNameTraits{}, &reason)
                                               : NameInRoot(settings, dir, copy.get(), reason);
  if (name.empty()) Fail(reason, path);
  // The copy already has its name here, so a failed sync has to take it away again before the
  // error is raised.
  if (!SyncDirectory(dir, dirPath, &reason)) {
    RemoveIfStillNamed(dir, name, made);
    Fail(reason, path);
  }
  return WithSlash(dirPath) + name;
}

}  // namespace norvane
