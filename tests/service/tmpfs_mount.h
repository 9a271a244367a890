#pragma once

// A small tmpfs at a test directory, unmounted at the end: a read-only file system, or
// a full one, for the failures that root's tests cannot get from permissions.

#include <sys/mount.h>

#include <QDir>
#include <fstream>
#include <string>

namespace norvane::test {

class TmpfsMount {
 public:
  TmpfsMount(const std::string& dir, const std::string& options) : dir_(dir) {
    QDir().mkpath(QString::fromStdString(dir));
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (mounted_ && options.find("ro") == std::string::npos) Fill();
  }
  ~TmpfsMount() {
    if (mounted_) ::umount(dir_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  // Fills the file system up to its last byte.
  void Fill() {
    std::ofstream out(dir_ + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), block.size()) && out.flush()) {
    }
  }

  std::string dir_;
  bool mounted_ = false;
};

}  // namespace norvane::test
