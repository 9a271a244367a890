#pragma once

// What the service's sandbox must let it write, and the check at the start of a
// service run that it does.

#include <string>
#include <vector>

#include "settings/ini_rec.h"
#include "settings/runtime_paths.h"

namespace norvane {

// The directories the service writes, as its settings name them: the watched tree,
// MoveDir when spam is moved there (not each Maildir's own folder), the log's directory when logging, the debug log's when
// Debug=1, and the state directory (the message ledger's). Each once, in that order,
// without a trailing '/'. Never fails; any thread.
std::vector<std::string> ServiceWritablePaths(const TIniRec& settings, const RuntimePaths& paths);

// True when a path lies in the home directories that ProtectHome= hides (/home,
// /root, /run/user). Any thread.
bool UnderHomeDirectories(const std::string& path);

// Raises NorvaneError naming the first existing path of ServiceWritablePaths that
// cannot be written (a read-only mount of the sandbox) and the drop-in that allows
// it, or a moved-spam directory in privateTmp (what PrivateTmp= replaces, and empties
// when the service stops). A missing path is left to the run that uses it. Main thread.
void CheckServiceSandbox(const TIniRec& settings, const RuntimePaths& paths, const std::string& serviceName,
                         const std::vector<std::string>& privateTmp = {"/tmp", "/var/tmp"});

}  // namespace norvane
