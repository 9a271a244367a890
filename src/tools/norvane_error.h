#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>

namespace norvane {

// An error the system raises: it carries the text that the user or the log sees.
class NorvaneError : public std::runtime_error {
 public:
  explicit NorvaneError(const std::string& text) : std::runtime_error(text) {}
};

// "System Error.  Code: %d.\r\n%s" for an errno value, as every failed system call reports it.
std::string SystemErrorText(int code);

// The same with the file or directory the failed call was about: "System Error.  Code: %d.\r\n<file>: %s".
std::string SystemErrorText(int code, const std::string& file);

// Raises NorvaneError with SystemErrorText(code), or with the file named.
[[noreturn]] void RaiseSystemError(int code);
[[noreturn]] void RaiseSystemError(int code, const std::string& file);

// Why a step failed, in a sentence: "Cannot <doing> \"<file>\": <the error's text>."
std::string SystemReasonText(const std::string& doing, const std::string& file, int code);

// Where a step failed, for the administrator: what was done to which file, and the system's word;
// given to reason when the caller asked for one.
void Blame(std::string* reason, const char* doing, const std::string& file, int code = errno);

}  // namespace norvane
