#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvane {

// One inotify record, its name copied out of the read buffer.
struct InotifyEvent {
  int wd = -1;
  std::uint32_t mask = 0;
  std::uint32_t cookie = 0;
  std::string name;  // relative to the watched directory of wd; empty for the directory itself
};

// Appends the records of one read() result to events. A truncated last record is dropped
// (the kernel never writes one). Any thread.
void AppendInotifyEvents(const char* data, std::size_t size, std::vector<InotifyEvent>& events);

}  // namespace norvane
