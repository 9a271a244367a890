#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>

namespace norvane {

// Files that Norvane itself created (spam moved into a MoveDir inside the watched
// tree), so that they never come back into the queue. A file is known by device,
// inode and name, so a later file that happens to reuse the inode is not mistaken
// for ours. Main thread.
class OwnFiles {
 public:
  // Remembers the file now at path; nothing when it cannot be examined.
  void add(const std::string& path);
  // True (and forgets it) when path is a file we created.
  bool take(const std::string& path);

 private:
  std::map<std::pair<dev_t, ino_t>, std::string> files_;
};

}  // namespace norvane
