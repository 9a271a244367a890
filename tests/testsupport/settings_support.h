#pragma once

// A real small file system for write-failure tests: a tmpfs mounted on a fresh
// directory for the life of the object (needs root; check mounted()).

#include <string>

#include "testsupport/testsupport.h"

namespace norvane::test {

class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& size = "64k");
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  std::string path() const { return home_.path(); }  // the mount point, without '/'
  bool RemountReadOnly();                            // false when refused
  void FillUp();  // a file ".filler" takes every free byte: the next write gets ENOSPC

 private:
  TempHome home_;
  std::string options_;
  bool mounted_ = false;
};

}  // namespace norvane::test
