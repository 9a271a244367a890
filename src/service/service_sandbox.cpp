/*
 * Works out from the settings which directories the service writes, and tests at its start that it
 * can. The check walks the same list that ServiceWritablePaths builds, so a directory added there
 * is tested too. Paths are compared as text, so trailing slashes are removed first.
 */
#include "service/service_sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tools/norvane_error.h"

namespace norvane {

namespace {

// "/srv/mail//" becomes "/srv/mail", while "/" stays, as the last character is never removed.
std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// Keeps the slash in the cut, so "/a.log" gives "/" rather than an empty path.
std::string DirectoryOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "." : WithoutSlash(file.substr(0, slash + 1));
}

// The added slash limits matches to whole names: "/tmp/x" is under "/tmp", "/tmpx" is not.
bool Under(const std::string& path, const std::string& dir) { return path == dir || path.starts_with(dir + "/"); }

}  // namespace

std::vector<std::string> ServiceWritablePaths(const TIniRec& settings, const RuntimePaths& paths) {
  std::vector<std::string> named;
  const auto add = [&named](const std::string& path) {
    if (!path.empty() && std::find(named.begin(), named.end(), path) == named.end()) named.push_back(path);
  };
  if (!settings.DirToMonitor.empty()) add(WithoutSlash(settings.DirToMonitor));
  // Each user's own Junk lies in the watched tree.
  if (settings.SpamAction == kMoveAction && !settings.MoveDir.empty() && !MovesToOwnFolder(settings))
    add(WithoutSlash(settings.MoveDir));
  if (settings.DoLogging && !settings.LogFile.empty()) add(DirectoryOf(settings.LogFile));
  if (settings.Debug) add(DirectoryOf(paths.DebugLogFile));
  add(WithoutSlash(paths.StateDirectory()));
  return named;
}

bool UnderHomeDirectories(const std::string& path) {
  return Under(path, "/home") || Under(path, "/root") || Under(path, "/run/user");
}

void CheckServiceSandbox(const TIniRec& settings, const RuntimePaths& paths, const std::string& serviceName,
                         const std::vector<std::string>& privateTmp) {
  // Tested apart from the loop below, because a private temporary directory is writable and would
  // pass there.
  if (settings.SpamAction == kMoveAction && !MovesToOwnFolder(settings)) {
    const std::string moveDir = WithoutSlash(settings.MoveDir);
    if (std::any_of(privateTmp.begin(), privateTmp.end(), [&](const std::string& dir) { return Under(moveDir, dir); }))
      throw NorvaneError("MoveDir " + settings.MoveDir +
                         " is in the service's private temporary directory, which is emptied when the service "
                         "stops; set MoveDir to a lasting directory");
  }
  for (const std::string& path : ServiceWritablePaths(settings, paths)) {
    struct stat status {};
    // Any stat failure skips the path, not just a missing one.
    if (::stat(path.c_str(), &status) != 0) continue;
    // AT_EACCESS tests with the effective user and group, which real writes use; a read-only mount
    // fails here even when the mode bits allow writing.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) continue;
    throw NorvaneError(path + " is not writable in the service's sandbox; allow it with \"systemctl edit " +
                       serviceName + "\" and the lines [Service] ReadWritePaths=" + path);
  }
}

}  // namespace norvane
