#pragma once

#include <string>

namespace norvane {

// Whose message path is: the first folder below the watched directory root; empty for a file in
// root itself or outside it. Cannot fail; any thread.
std::string MessageUser(const std::string& root, const std::string& path);

}  // namespace norvane
