#pragma once

// Whole-file reading, writing everything to a descriptor, and whole-file replacement that never
// leaves a half-written file behind.

#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// Writes all of bytes to fd, going on after short writes and interruptions; false (errno set)
// on a failure. Any thread.
bool WriteAll(int fd, std::string_view bytes);

// Everything from fd's position to its end; nothing on a read error. Any thread.
std::optional<std::string> ReadAllFrom(int fd);

// The whole file behind fd from its start, whatever its position (which stays as it was);
// nothing on a read error, errno set. Any thread.
std::optional<std::string> ReadAllFromStart(int fd);

// Puts bytes on disk as the whole content of path at once: a new file beside the
// old one (same mode and, where permitted, owner), flushed, then renamed over it.
// A link is followed and its target replaced (or, dangling, its target created).
// Only a regular file with write permission in its mode is replaced. False on any failure; the old file
// then stays as it was and no temporary file is left. Any thread.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace norvane
