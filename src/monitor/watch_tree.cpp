/*
 * Places inotify watches on directories and keeps the tables that turn a watch number into a
 * relative path and back. watch() checks the root, opens the directory beneath it, adds the watch
 * through the open descriptor and records the result. byWd_, byPath_ and identities_ describe the
 * same watches, so move(), unwatch() and forget() have to keep them in step. Both subtree
 * operations run through forEachBelow, which takes the affected names out of byPath_ before the
 * visitor acts.
 */
#include "monitor/watch_tree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace norvane {

namespace {

// A symbolic link anywhere in the path could lead the watch out of the tree: refuse every one.
UniqueFd OpenDirectoryBeneath(int rootFd, const std::string& path) {
  const char* relative = path.c_str();
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, rootFd, relative, &how, sizeof how);
  // Only ENOSYS leads to the weaker openat. Any other failure, such as a link met on the way,
  // comes back as an invalid descriptor with errno kept.
  if (fd >= 0 || errno != ENOSYS) return UniqueFd(static_cast<int>(fd));
  // Kernels before 5.6: only the last component can be checked.
  return UniqueFd(::openat(rootFd, relative, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool IsAtOrBelow(const std::string& candidate, const std::string& path) {
  return candidate.size() >= path.size() && candidate.compare(0, path.size(), path) == 0 &&
         (candidate.size() == path.size() || candidate[path.size()] == '/');
}

}  // namespace

// The root is opened anew each time: a descriptor held open would keep the kernel from reporting
// the root's removal and the administrator from unmounting it.
UniqueFd WatchTree::openRoot() {
  UniqueFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!root.valid() || ::fstat(root.get(), &st) != 0) return {};
  // The first successful open fixes the root's device and inode; a later open that finds another
  // directory under the same path is refused.
  if (!rootKnown_) {
    rootKnown_ = true;
    rootDevice_ = st.st_dev;
    rootInode_ = st.st_ino;
  } else if (st.st_dev != rootDevice_ || st.st_ino != rootInode_) {
    return {};
  }
  return root;
}

WatchTree::Placed WatchTree::watch(const std::string& path) {
  Placed placed;
  UniqueFd root = openRoot();
  if (!root.valid()) {
    // Set by hand because a replaced root fails no system call, so errno would otherwise say
    // nothing about it.
    errno = ESTALE;
    return placed;
  }
  UniqueFd directory = path.empty() ? std::move(root) : OpenDirectoryBeneath(root.get(), path);
  struct stat st {};
  if (!directory.valid() || ::fstat(directory.get(), &st) != 0) return placed;
  // Watching through the open descriptor pins the watch to the directory just checked.
  const std::string self = "/proc/self/fd/" + std::to_string(directory.get());
  const int wd = ::inotify_add_watch(inotifyFd_, self.c_str(), mask_ | IN_ONLYDIR);
  if (wd < 0) return placed;
  // Looked up before record(), which overwrites the entry. inotify returns the existing number for
  // a directory it already watches, so an equal number under this path means nothing new was
  // placed.
  const auto held = byPath_.find(path);
  placed.known = held != byPath_.end() && held->second == wd;
  record(wd, path);
  identities_[wd] = {st.st_dev, st.st_ino};
  placed.directory = std::move(directory);
  placed.wd = wd;
  return placed;
}

const std::string* WatchTree::path(int wd) const {
  const auto found = byWd_.find(wd);
  return found == byWd_.end() ? nullptr : &found->second;
}

template <typename Visit>
void WatchTree::forEachBelow(const std::string& path, Visit visit) {
  // Collected first, since the visitor may insert into byPath_ while the names are handled. The
  // prefix range can also hold siblings: for "a", the name "a-b" sorts between "a" and "a/b", and
  // IsAtOrBelow leaves it out.
  std::vector<std::pair<std::string, int>> below;
  for (auto it = byPath_.lower_bound(path); it != byPath_.end() && it->first.compare(0, path.size(), path) == 0; ++it) {
    if (IsAtOrBelow(it->first, path)) below.push_back(*it);
  }
  for (auto& [entry, wd] : below) {
    byPath_.erase(entry);
    visit(entry, wd);
  }
}

bool WatchTree::stillAt(const std::string& path) const {
  const auto held = byPath_.find(path);
  if (held == byPath_.end()) return false;
  const auto identity = identities_.find(held->second);
  struct stat st {};
  // lstat does not follow a link now standing at the name, so such a link does not pass for the
  // watched directory.
  const std::string full = path.empty() ? root_ : root_ + "/" + path;
  return identity != identities_.end() && ::lstat(full.c_str(), &st) == 0 &&
         st.st_dev == identity->second.device && st.st_ino == identity->second.inode;
}

void WatchTree::move(const std::string& from, const std::string& to) {
  // Moving "a/b" to "x" turns the entry "a/b/c" into "x" plus "/c"; the watch number and identity
  // stay.
  forEachBelow(from, [&](const std::string& entry, int wd) { record(wd, to + entry.substr(from.size())); });
}

void WatchTree::unwatch(const std::string& path) {
  forEachBelow(path, [&](const std::string&, int wd) {
    // The tables are cleared first; the IN_IGNORED that the kernel sends after the removal then
    // finds nothing left to forget.
    byWd_.erase(wd);
    identities_.erase(wd);
    ::inotify_rm_watch(inotifyFd_, wd);
  });
}

void WatchTree::forget(int wd) {
  dropPath(wd);
  byWd_.erase(wd);
  identities_.erase(wd);
}

void WatchTree::dropPath(int wd) {
  const auto found = byWd_.find(wd);
  if (found == byWd_.end()) return;
  const auto entry = byPath_.find(found->second);
  // The name may by now belong to a newer watch, whose entry must survive when the older number is
  // dropped.
  if (entry != byPath_.end() && entry->second == wd) byPath_.erase(entry);
}

void WatchTree::record(int wd, const std::string& path) {
  dropPath(wd);  // a directory seen again under another name
  byWd_[wd] = path;
  byPath_[path] = wd;
}

}  // namespace norvane
