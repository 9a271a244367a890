#pragma once

// Process and file utilities of the processing steps and the window.

#include <string>

namespace norvane {

struct VersionNumbers {
  int Major = 0;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
};

// The version compiled into the program.
VersionNumbers GetFileVersionNumbers();

// "Major.Minor.Release (Build n)".
std::string GetVersionText();

}  // namespace norvane
