/*
 * Lists a directory through a stream opened on the caller's descriptor, settling for each entry
 * whether it is a real directory.
 */
#include "monitor/directory_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace norvane {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsDirectory(DIR* dir, const dirent& entry) {
  // Some file systems leave the type unknown; only then is the entry looked up, and one that has
  // vanished meanwhile counts as no directory.
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return ::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<DirectoryEntry> ReadDirectoryEntries(UniqueFd directory) {
  std::vector<DirectoryEntry> entries;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(directory.get()));
  // On failure the descriptor still belongs to directory; on success closedir closes it.
  if (!dir) return entries;
  directory.release();  // the stream owns it now
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.push_back({entry->d_name, IsDirectory(dir.get(), *entry)});
  }
  return entries;
}

}  // namespace norvane
