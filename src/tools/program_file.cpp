/*
 * Finds the running program through its /proc link and cuts the bare name from that path.
 */
#include "tools/program_file.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "tools/norvane_error.h"

namespace norvane {

std::string ProgramFilePath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0) RaiseSystemError(errno);
  // readlink cuts a long target without an error, so a completely filled buffer counts as cut.
  if (static_cast<size_t>(length) == sizeof buffer) RaiseSystemError(ENAMETOOLONG);
  return std::string(buffer, static_cast<size_t>(length));
}

std::string ProgramFileName() {
  try {
    const std::string path = ProgramFilePath();
    return path.substr(path.rfind('/') + 1);
  } catch (const NorvaneError&) {
    return "norvane";
  }
}

}  // namespace norvane
