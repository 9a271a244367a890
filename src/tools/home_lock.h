#pragma once

#include <string>

#include "tools/unique_fd.h"

namespace norvane {

// One Norvane per home: an exclusive lock on the file "norvane.lock" in the home, held for the life
// of the object. The lock is the kernel's (released with the process, however it ends), so a lock
// file that nobody holds is stale whatever it contains (a crash while it was written, a full disk);
// its text, our process number, only names the holder. Raises NorvaneError "Norvane is already
// running for <home> (process <pid>)." while another run holds it, and "Unable to write to <lock
// file>" when it cannot be opened. The home directory itself is locked too (flock), so a lock file
// deleted under a run does not let a second run in. Main thread.
class HomeLock {
 public:
  explicit HomeLock(const std::string& home);
  // Removes the file while still holding it, so no later start can lock a name that is going.
  ~HomeLock();
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;

  // Whether a run holds home now; asks without taking or disturbing the lock. Never fails.
  static bool Held(const std::string& home);

 private:
  std::string path_;
  UniqueFd home_;
  UniqueFd fd_;
};

}  // namespace norvane
