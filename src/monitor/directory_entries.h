#pragma once

#include <string>
#include <vector>

#include "tools/unique_fd.h"

namespace norvane {

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;  // a real directory; a symbolic link to one is not
};

// The entries of an open directory, "." and ".." left out; closes it. A directory that cannot be
// read gives what was read before the failure. Any thread.
std::vector<DirectoryEntry> ReadDirectoryEntries(UniqueFd directory);

}  // namespace norvane
