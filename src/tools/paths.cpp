/*
 * Completes directory names for joining and checks that a path leads to a directory.
 */
#include "tools/paths.h"

#include <sys/stat.h>

namespace norvane {

// An empty dir becomes "/", the root.
std::string WithSlash(std::string dir) {
  if (!dir.ends_with('/')) dir += '/';
  return dir;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace norvane
