#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace norvane {

// What tells one message file from another, whatever its name: device, inode, size and the
// times of its last content change (mtime) and last status change (ctime), in nanoseconds.
// A rename changes the ctime only, so two identities are the same file when device, inode,
// size and mtime agree.
struct FileIdentity {
  std::int64_t device = 0;
  std::int64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
  }
};

FileIdentity IdentityFrom(const struct stat& st);
// The file at path itself (a link is not followed); none when it cannot be examined. Any thread.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The wall clock in nanoseconds, as the file system stamps ctimes. Any thread.
std::int64_t WallClockNs();

}  // namespace norvane
