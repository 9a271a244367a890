#pragma once

#include <string>
#include <vector>

namespace norvane {

// Splits a command-line option text into words the way a POSIX shell does:
// blanks, tabs and newlines separate words; single quotes, double quotes and a
// backslash group and escape. Nothing is expanded: $, `, *, ~ and # stay as they
// are. An unterminated quote runs to the end of the text. Never fails. Any thread.
std::vector<std::string> SplitOptionWords(const std::string& options);

}  // namespace norvane
