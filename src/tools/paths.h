#pragma once

// Directory names as the settings give them.

#include <string>

namespace norvane {

// dir with one '/' at its end. Cannot fail; any thread.
std::string WithSlash(std::string dir);

// True when path names a directory (links followed); false for an empty path. Any thread.
bool IsDirectory(const std::string& path);

}  // namespace norvane
