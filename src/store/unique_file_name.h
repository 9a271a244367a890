#pragma once

// Numbered file names claimed atomically in a directory (spam_0.msg, spam_1.msg, ...).

#include <functional>
#include <string>

namespace norvane {

// Claims Prefix + "_" + n + Ext in the directory dirFd for the lowest free n: claim(name) tries to
// take the name and answers 0, or errno (EEXIST: taken, go on; anything else ends the search).
// The numbers in use are read from the directory only when someone else has changed it since our
// last claim; otherwise the search goes on after the number claimed last, so a directory with many
// numbered files costs no more than an empty one. Returns the name, or empty on failure.
// Any thread.
std::string ClaimUniqueName(int dirFd, const std::string& Prefix, const std::string& Ext,
                            const std::function<int(const std::string& name)>& claim);

// Creates Dir + Prefix + "_" + n + Ext (a '/' is added to Dir when missing) empty with mode 0600
// and O_EXCL for the lowest free n, so two claimers never get the same name and no link is
// followed. Returns its path, or empty when the directory is missing, not a directory or not
// writable, or no free number is found. Any thread.
std::string MakeUniqueFileName(const std::string& Dir, const std::string& Prefix, const std::string& Ext);

}  // namespace norvane
