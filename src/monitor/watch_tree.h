#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "tools/unique_fd.h"

namespace norvane {

// The watched directories of one monitor session: which inotify watch stands for which
// directory, named by its path relative to the watched directory ("" for that directory itself).
// Main thread. Nothing raises: a failure leaves errno set and an invalid result.
class WatchTree {
 public:
  // Borrows the inotify descriptor, which outlives the tree. root: the watched directory's path.
  WatchTree(int inotifyFd, std::string root, std::uint32_t mask)
      : inotifyFd_(inotifyFd), root_(std::move(root)), mask_(mask) {}

  struct Placed {
    UniqueFd directory;  // the watched directory, open for a scan of its entries
    int wd = -1;
    bool known = false;  // this path already had this watch: the same directory, seen before
  };
  // Opens the directory at path below the root without following any symbolic link and places
  // the watch on exactly that directory (no race with a rename in between). Fails with ESTALE
  // once the root's path no longer names the directory first watched.
  Placed watch(const std::string& path);

  const std::string* path(int wd) const;
  bool contains(const std::string& path) const { return byPath_.count(path) != 0; }
  // path still names the directory watched for it (an event about that name may be older news).
  bool stillAt(const std::string& path) const;

  // The directory at from was renamed to to: it and everything below it keep their watches.
  void move(const std::string& from, const std::string& to);
  // The directory at path left the tree: drops its watch and every watch below it.
  void unwatch(const std::string& path);
  // The kernel dropped this watch (IN_IGNORED).
  void forget(int wd);

 private:
  UniqueFd openRoot();
  void record(int wd, const std::string& path);
  void dropPath(int wd);
  template <typename Visit>
  void forEachBelow(const std::string& path, Visit visit);

  int inotifyFd_;
  std::string root_;
  std::uint32_t mask_;
  bool rootKnown_ = false;
  dev_t rootDevice_ = 0;
  ino_t rootInode_ = 0;
  struct Identity {
    dev_t device;
    ino_t inode;
  };
  std::unordered_map<int, std::string> byWd_;
  std::unordered_map<int, Identity> identities_;
  std::map<std::string, int> byPath_;  // ordered: a directory and all below it sit together
};

}  // namespace norvane
