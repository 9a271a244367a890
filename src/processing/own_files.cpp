/*
 * Remembers files by device and inode together with their last path component, and answers once
 * for each whether a path names one of them.
 */
#include "processing/own_files.h"

#include <sys/stat.h>

#include <optional>

namespace norvane {

namespace {
std::optional<std::pair<dev_t, ino_t>> Identify(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

// Without a slash, npos + 1 wraps to 0 and the whole path is returned.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
}  // namespace

void OwnFiles::add(const std::string& path) {
  if (const auto id = Identify(path)) files_[*id] = BaseName(path);
}

bool OwnFiles::take(const std::string& path) {
  const auto id = Identify(path);
  if (!id) return false;
  const auto it = files_.find(*id);
  if (it == files_.end()) return false;
  // The name must match as well, because a file system can give a deleted file's inode to a new
  // file. The entry is dropped either way.
  const bool ours = it->second == BaseName(path);
  files_.erase(it);
  return ours;
}

}  // namespace norvane
