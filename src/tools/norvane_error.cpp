#include "tools/norvane_error.h"

#include <cstring>

namespace norvane {

std::string SystemErrorText(int code) {
  const std::string reason = code == 0 ? "A call to an OS function failed" : std::strerror(code);
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + reason;
}

void RaiseSystemError(int code) { throw NorvaneError(SystemErrorText(code)); }

}  // namespace norvane
