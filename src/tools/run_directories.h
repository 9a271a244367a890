#pragma once

// The private temporary directories of runs ("norvane-XXXXXX" under TempDir): each run holds its
// own for its whole life, so a later start can tell and remove those of runs that are gone.

#include <string>

#include "tools/unique_fd.h"

namespace norvane {

// Holds dir (an flock on the directory) while the object lives. Raises NorvaneError with the
// system error text when it cannot be opened or locked. Main thread.
class RunDirectoryHold {
 public:
  explicit RunDirectoryHold(const std::string& dir);

 private:
  UniqueFd fd_;
};

// Removes the directories "norvane-XXXXXX" in tempDir that are ours (our user, mode 0700, not a
// link), that no run holds and that were not touched in the last minute (a run may be between
// making its directory and holding it): first the files in them, then the directory; anything else
// in one (a subdirectory) keeps it. Never fails. Any thread.
void RemoveStaleRunDirectories(const std::string& tempDir);

}  // namespace norvane
