/*
 * Turns an errno value into the texts that users and logs see and throws them as NorvaneError; all
 * forms take the system's wording from one helper.
 */
#include "tools/norvane_error.h"

#include <cstring>

namespace norvane {

namespace {
// Code 0 names no error and strerror would describe it as success, so a fixed sentence takes its
// place.
std::string ErrorReason(int code) { return code == 0 ? "A call to an OS function failed" : std::strerror(code); }
std::string ErrorHead(int code) { return "System Error.  Code: " + std::to_string(code) + ".\r\n"; }
}  // namespace

std::string SystemErrorText(int code) { return ErrorHead(code) + ErrorReason(code); }

std::string SystemErrorText(int code, const std::string& file) {
  return ErrorHead(code) + file + ": " + ErrorReason(code);
}

void RaiseSystemError(int code) { throw NorvaneError(SystemErrorText(code)); }

void RaiseSystemError(int code, const std::string& file) { throw NorvaneError(SystemErrorText(code, file)); }

std::string SystemReasonText(const std::string& doing, const std::string& file, int code) {
  return "Cannot " + doing + " \"" + file + "\": " + ErrorReason(code) + ".";
}

// With a null reason no text is built.
void Blame(std::string* reason, const char* doing, const std::string& file, int code) {
  if (reason) *reason = SystemReasonText(doing, file, code);
}

}  // namespace norvane
