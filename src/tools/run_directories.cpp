/*
 * Marks a run's temporary directory as in use with an flock and clears away those that nobody
 * holds. The kernel drops the lock when the holder's descriptor goes, so even a crashed run leaves
 * its directory unlocked. The sweep opens each candidate, checks what it opened, takes the lock
 * itself and only then deletes.
 */
#include "tools/run_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "tools/norvane_error.h"

namespace norvane {

namespace {

constexpr std::string_view kPrefix = "norvane-";  // mkdtemp's "norvane-XXXXXX"
constexpr time_t kYoungSeconds = 60;

std::vector<std::string> Names(int dirFd) {
  std::vector<std::string> names;
  // closedir closes the descriptor that fdopendir took over, so the listing gets one of its own
  // and dirFd, which may carry the lock, stays open.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool Ours(const struct stat& st) {
  // The mode must be exactly 0700, with no set-id or sticky bit. A directory last changed at
  // second 1000 counts as old from 1061 on.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700 &&
         st.st_mtime + kYoungSeconds < ::time(nullptr);
}

// Its files go, then the directory itself when nothing else was in it. Relative to the descriptor
// and without following links: a link inside is removed as a name, never followed.
void RemoveRunDirectory(int parent, const std::string& name, int dirFd) {
  // Without AT_REMOVEDIR a subdirectory is not unlinked, and the rmdir below then fails and leaves
  // the directory in place.
  for (const std::string& entry : Names(dirFd)) ::unlinkat(dirFd, entry.c_str(), 0);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

RunDirectoryHold::RunDirectoryHold(const std::string& dir)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
  if (!fd_.valid()) RaiseSystemError(errno);
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) RaiseSystemError(errno);
}

void RemoveStaleRunDirectories(const std::string& tempDir) {
  const UniqueFd parent(::open(tempDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return;
  for (const std::string& name : Names(parent.get())) {
    if (!name.starts_with(kPrefix) || name.size() != kPrefix.size() + 6) continue;
    const UniqueFd dir(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || !Ours(st)) continue;
    if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live run holds it
    RemoveRunDirectory(parent.get(), name, dir.get());
  }
}

}  // namespace norvane
