/*
 * Splits a raw read buffer into records, stepping by the name length each header gives.
 */
#include "monitor/inotify_event.h"

#include <sys/inotify.h>

#include <cstring>

namespace norvane {

void AppendInotifyEvents(const char* data, std::size_t size, std::vector<InotifyEvent>& events) {
  std::size_t offset = 0;
  while (size - offset >= sizeof(inotify_event)) {
    inotify_event header;
    // Copied because the position in the buffer need not be aligned for the struct.
    std::memcpy(&header, data + offset, sizeof header);
    const std::size_t end = offset + sizeof header + header.len;
    if (end > size) break;
    const char* name = data + offset + sizeof header;
    // Names are padded with NUL bytes up to len, so the first one ends the name.
    events.push_back({header.wd, header.mask, header.cookie, std::string(name, ::strnlen(name, header.len))});
    offset = end;
  }
}

}  // namespace norvane
