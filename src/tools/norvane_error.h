#pragma once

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

// Raises NorvaneError with SystemErrorText(code).
[[noreturn]] void RaiseSystemError(int code);

}  // namespace norvane
