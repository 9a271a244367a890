#pragma once

// The UserFromPath grammar: an absolute path in which %u stands for the user's name and %d (when
// given) for the domain, each one path component of plain characters, so that a message's path
// tells whose mail it is ("/var/vmail/%d/%u/Maildir" gives ann@example.org).

#include <string>

namespace norvane {

// True for an absolute pattern holding %u once, %d at most once and no other %. Any thread.
bool IsUserPathPattern(const std::string& pattern);

// The user whose directory (the pattern) holds path: "user@domain", or "user" without %d. Empty
// when path lies below no directory of the pattern, a name is not plain (letters, digits and
// "._+-", not starting with a dot) or path matches the pattern in two ways. Any thread.
std::string UserOfPath(const std::string& pattern, const std::string& path);

}  // namespace norvane
