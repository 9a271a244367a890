#pragma once

#include <QLockFile>
#include <memory>
#include <string>

namespace norvane {

// One Norvane per home: the lock file "norvane.lock" in the home's state directory, held for the life of
// the object (a lock left by a process that is gone is taken over). Raises NorvaneError "Norvane is
// already running for <home> (process <pid>)." while another process holds it, and "Unable to
// write to <lock file>" when it cannot be made. Main thread.
class HomeLock {
 public:
  explicit HomeLock(const std::string& home);

 private:
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace norvane
