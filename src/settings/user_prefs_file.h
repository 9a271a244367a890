#pragma once

// SpamAssassin's user preferences file as the SpamAssassin page shows and writes it.

#include <string>
#include <string_view>

namespace norvane {

// True when path names an existing regular file (a link is followed). Only such a
// file is read or written: a FIFO or a device would block or never end. Any thread.
bool NamesUserPrefsFile(const std::string& path);

// The whole file. Raises NorvaneError "Cannot open file %s" (%s = path). Main thread.
std::string ReadUserPrefs(const std::string& path);

// Replaces the file's content with text at once, keeping its mode. Raises
// NorvaneError "Cannot create file %s" (%s = path); the file then stays as it was.
// Main thread.
void WriteUserPrefs(const std::string& path, std::string_view text);

}  // namespace norvane
