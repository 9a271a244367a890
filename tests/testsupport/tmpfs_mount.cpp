/*
 * Gives tests a tmpfs of limited size that can be filled or made read-only, on a fresh directory
 * or at a given path. A refused mount only leaves mounted_ false.
 */
#include "testsupport/tmpfs_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "tools/unique_fd.h"

namespace norvane::test {

TmpfsMount::TmpfsMount(const std::string& size) : home_(std::in_place), at_(home_->path()), options_("size=" + size) {
  mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
}

TmpfsMount::TmpfsMount(const std::string& at, const std::string& size) : at_(at), options_("size=" + size) {
  std::filesystem::create_directories(at_);
  mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
  // The detach succeeds even while files are open, and it comes before home_ removes its
  // directory.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

bool TmpfsMount::RemountReadOnly() {
  return mounted_ && ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
}

// Call this only when mounted() holds; otherwise the filler grows on the file system beneath.
void TmpfsMount::FillUp() {
  const UniqueFd fd(::open((path() + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  const std::string block(4096, 'f');
  while (fd.valid() && ::write(fd.get(), block.data(), block.size()) > 0) {
  }
  // A partial page may still take a few bytes; take them too.
  while (fd.valid() && ::write(fd.get(), block.data(), 1) > 0) {
  }
}

}  // namespace norvane::test
