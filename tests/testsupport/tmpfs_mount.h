#pragma once

// A real small file system for write-failure tests: a tmpfs mounted on a fresh
// directory for the life of the object (needs root; check mounted()).

#include <optional>
#include <string>

#include "testsupport/testsupport.h"

namespace norvane::test {

class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& size = "64k");
  // Mounted on the directory at (made when missing) rather than on a fresh one.
  TmpfsMount(const std::string& at, const std::string& size);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return at_; }  // the mount point, without '/'
  bool RemountReadOnly();                            // false when refused
  void FillUp();  // a file ".filler" takes every free byte: the next write gets ENOSPC

 private:
  std::optional<TempHome> home_;  // the fresh directory, when no other was given
  std::string at_;
  std::string options_;
  bool mounted_ = false;
};

}  // namespace norvane::test
