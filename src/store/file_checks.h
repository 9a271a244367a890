#pragma once

// File tests of the processing steps: is another program still busy with a
// message file, and how large is it. Neither follows a symbolic link.

#include <cstdint>
#include <string>

namespace norvane {

// True when Path exists and another program may still hold it: it is not a
// regular file (a link, FIFO, directory or device is never opened), it cannot be
// opened for reading, another process has it open (a write lease cannot be
// taken), or another process holds a lock on it. A read-only file that nobody
// holds is free. False when Path does not exist. Never fails. Any thread.
bool IsFileInUse(const std::string& Path);

// The size of Path in bytes. Raises NorvaneError with the system error text when
// Path cannot be examined; a symbolic link is refused, not followed. Any thread.
int64_t GetFileSizeBytes(const std::string& Path);

}  // namespace norvane
