#pragma once

#include <string>

namespace norvane {

// The absolute path of this program file (/proc/self/exe). Raises NorvaneError with
// the system error when it cannot be read. Any thread.
std::string ProgramFilePath();

// The program file's name without its directory: the journal identifier of the
// program's own errors. Falls back to "norvane" when the path cannot be read. Any thread.
std::string ProgramFileName();

}  // namespace norvane
