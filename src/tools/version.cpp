/*
 * Hands out the version constants of the build header, as numbers and as text; 1, 2, 3 and 4 read
 * "1.2.3 (Build 4)".
 */
#include "tools/version.h"

#include "build_version.h"

namespace norvane {

VersionNumbers GetFileVersionNumbers() {
  return {version::kMajor, version::kMinor, version::kRelease, version::kBuild};
}

std::string GetVersionText() {
  const VersionNumbers v = GetFileVersionNumbers();
  return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release) + " (Build " +
         std::to_string(v.Build) + ")";
}

}  // namespace norvane
